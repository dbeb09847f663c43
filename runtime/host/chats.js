'use strict';
// The stand-in host's chats: a small chat store of the served folder in the data folder, the
// desktop chat commands, and the chat events "chats_changed", "chat_message",
// "chat_working" and "chat_draft". A sent message gets a short reply of the host's own.
//
// Every folder's host shares the data folder, so each keeps its chats in a file of its own,
// "chats-<first 16 hex digits of the SHA-256 of the folder's path>.json" ("chats-none.json"
// without a folder), written whole and atomically and only by that folder's host. A store
// names its folder; a file that cannot be read or names another folder is set aside
// ("….unreadable-<time>"), never overwritten. The one "chats.json" of older stand-ins, which
// every folder shared, goes (moved, so only once) to the first folder host without a store.
//
// Test controls (command ids under "standin.chats."):
//   "standin.chats.script" / "standin.chats.received"   see scripted.js; the trail is
//       "chats-commands.jsonl".
//   "standin.chats.store" []               {"file", "workspace", "storeId"} of this host.
//   "standin.chats.seed" [sessionId, count, title]   a chat with `count` messages.
//   "standin.chats.say" [sessionId, text, {role, attachments}]  a message arrives live (an
//       assistant's unless the role is "user"; attachments [{name, path}]).
//   "standin.chats.draft" [sessionId, text, origin]  a draft written on another device.
//   "standin.chats.remove" [sessionId]     the chat goes away as if deleted elsewhere.
//   "standin.chats.reset" []               empties the store under a new store id.

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { Script } = require('./scripted');
const { preview } = require('./preview');

const LEGACY_STORE = 'chats.json';
const REPLY_DELAY_MS = 150;

let ctx = null;
let store = null;
let storeFile = '';
let workspaceKey = '';
const script = new Script({ trail: 'chats-commands.jsonl' });

function now() {
  return Date.now();
}

function emptyStore() {
  return { storeId: crypto.randomUUID(), workspace: workspaceKey, chats: {} };
}

function storeName(workspace) {
  if (!workspace) return 'chats-none.json';
  return 'chats-' + crypto.createHash('sha256').update(workspace).digest('hex').slice(0, 16) + '.json';
}

function readable(stored) {
  return (
    stored &&
    typeof stored === 'object' &&
    typeof stored.storeId === 'string' &&
    stored.chats &&
    typeof stored.chats === 'object' &&
    !Array.isArray(stored.chats)
  );
}

// Keeps a file this host cannot use beside the others instead of writing over it.
function setAside(name) {
  try {
    fs.renameSync(path.join(ctx.dataDir, name), path.join(ctx.dataDir, name + '.unreadable-' + now()));
  } catch (error) {
    process.stderr.write('stand-in host: could not set ' + name + ' aside: ' + error.message + '\n');
  }
}

// The store in that file; null when there is none, undefined when it is not a store.
function readStore(name) {
  let text;
  try {
    text = fs.readFileSync(path.join(ctx.dataDir, name), 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error; // unreadable for now: better no chats served than a store written over
  }
  let stored = null;
  try {
    stored = JSON.parse(text);
  } catch (_) {
    stored = null;
  }
  return readable(stored) ? stored : undefined;
}

function load() {
  const own = readStore(storeFile);
  if (own && (own.workspace === undefined || own.workspace === workspaceKey)) {
    own.workspace = workspaceKey;
    return own;
  }
  if (own !== null) {
    setAside(storeFile);
    return emptyStore();
  }
  if (!workspaceKey) return emptyStore();
  // The shared store of older stand-ins: whoever moves it first owns it.
  const claimed = '.' + LEGACY_STORE + '.' + crypto.randomUUID();
  try {
    fs.renameSync(path.join(ctx.dataDir, LEGACY_STORE), path.join(ctx.dataDir, claimed));
  } catch (_) {
    return emptyStore();
  }
  const legacy = readStore(claimed);
  if (!legacy) {
    setAside(claimed);
    return emptyStore();
  }
  legacy.workspace = workspaceKey;
  ctx.writeJSON(storeFile, legacy);
  fs.unlinkSync(path.join(ctx.dataDir, claimed));
  return legacy;
}

function save() {
  ctx.writeJSON(storeFile, store);
}

function agentOf(type) {
  return ['claude', 'codex', 'copilot'].includes(type) ? type : 'claude';
}

function makeChat(sessionId, agentType, title) {
  const at = now();
  return {
    sessionId,
    agentType: agentOf(agentType),
    title: title || '',
    createdAt: at,
    updatedAt: at,
    working: false,
    statusText: '',
    draft: null,
    messages: [],
    origin: 'desktop',
  };
}

function has(sessionId) {
  return typeof sessionId === 'string' && Object.prototype.hasOwnProperty.call(store.chats, sessionId);
}

function chatOrThrow(sessionId) {
  const chat = has(sessionId) ? store.chats[sessionId] : undefined;
  if (!chat) throw new Error('There is no chat ' + String(sessionId) + '.');
  return chat;
}

function summary(chat) {
  const last = chat.messages[chat.messages.length - 1];
  const out = {
    sessionId: chat.sessionId,
    chatId: chat.sessionId,
    agentType: chat.agentType,
    title: chat.title,
    createdAt: chat.createdAt,
    updatedAt: chat.updatedAt,
    lastMessageAt: last ? last.createdAt : 0,
    preview: preview(last),
    working: chat.working,
    statusText: chat.statusText,
    messageCount: chat.messages.length,
    origin: chat.origin,
  };
  if (chat.draft) out.draft = chat.draft;
  return out;
}

// The application sends a file's path and name; the host keeps what it knows of it, as the
// application reads attachments: a picture by its extension, and the size it has.
const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'heic', 'heif', 'bmp', 'tif', 'tiff']);

function extension(name) {
  const last = name.slice(name.lastIndexOf('/') + 1);
  const dot = last.lastIndexOf('.');
  return dot > 0 ? last.slice(dot + 1).toLowerCase() : '';
}

function stored(attachment) {
  const out = { name: attachment.name, path: attachment.path, kind: IMAGE_EXTENSIONS.has(extension(attachment.name)) ? 'image' : 'file' };
  try {
    if (typeof attachment.path === 'string') {
      const stat = fs.statSync(attachment.path);
      if (stat.isFile()) out.size = stat.size;
    }
  } catch (_) {
    // A file gone meanwhile has no size to tell.
  }
  return out;
}

function addMessage(chat, message) {
  chat.messages.push(message);
  chat.updatedAt = message.updatedAt;
  save();
  ctx.desktopEvent({ type: 'chat_message', sessionId: chat.sessionId, message });
  ctx.desktopEvent({ type: 'chats_changed', sessionId: chat.sessionId });
}

function setWorking(chat, working, statusText) {
  chat.working = working;
  chat.statusText = working ? statusText : '';
  save();
  ctx.desktopEvent({ type: 'chat_working', sessionId: chat.sessionId, working, statusText: chat.statusText });
}

function answerLater(chat, text) {
  setWorking(chat, true, 'Thinking');
  setTimeout(() => {
    if (!has(chat.sessionId)) return;
    const live = store.chats[chat.sessionId];
    const at = now();
    addMessage(live, {
      id: 'a:' + crypto.randomUUID(),
      role: 'assistant',
      text: 'Stand-in host received: ' + text,
      createdAt: at,
      updatedAt: at,
      origin: 'host',
    });
    setWorking(live, false, '');
  }, REPLY_DELAY_MS);
}

const chatCommands = {
  'tevra.desktop.chats': () => ({
    storeId: store.storeId,
    persistent: true,
    workspace: { name: ctx.workspace ? path.basename(ctx.workspace) : '' },
    chats: Object.values(store.chats).map(summary),
  }),

  'tevra.desktop.chatMessages': ([sessionId, options]) => {
    const chat = chatOrThrow(sessionId);
    const opts = options && typeof options === 'object' ? options : {};
    const limit = Number.isInteger(opts.limit) && opts.limit > 0 ? opts.limit : 60;
    let end = chat.messages.length;
    if (typeof opts.beforeId === 'string') {
      const index = chat.messages.findIndex((m) => m.id === opts.beforeId);
      end = index < 0 ? 0 : index;
    }
    const start = Math.max(0, end - limit);
    return { messages: chat.messages.slice(start, end), hasMore: start > 0 };
  },

  'tevra.desktop.sendMessage': ([sessionId, text, options]) => {
    const chat = chatOrThrow(sessionId);
    if (typeof text !== 'string') throw new Error('The message has no text.');
    const clientMessageId = crypto.randomUUID();
    const at = now();
    const attachments =
      options && Array.isArray(options.attachments) ? options.attachments.filter((a) => a && typeof a.name === 'string').map(stored) : [];
    chat.draft = null;
    addMessage(chat, {
      id: 'u:' + clientMessageId,
      clientMessageId,
      role: 'user',
      text,
      createdAt: at,
      updatedAt: at,
      origin: 'desktop',
      attachments,
    });
    answerLater(chat, text);
    return { clientMessageId };
  },

  'tevra.desktop.setDraft': ([sessionId, text]) => {
    const chat = chatOrThrow(sessionId);
    if (typeof text !== 'string') throw new Error('The draft has no text.');
    chat.draft = { text, updatedAt: now(), origin: 'desktop' };
    save();
    return { ok: true };
  },

  'tevra.desktop.createChat': ([agentType]) => {
    const agent = agentOf(agentType);
    const sessionId = (agent === 'claude' ? '' : agent + '-') + crypto.randomUUID();
    const chat = makeChat(sessionId, agent, '');
    store.chats[sessionId] = chat;
    save();
    ctx.desktopEvent({ type: 'chats_changed' });
    // The reply is the new chat's summary itself ("chat" repeats it for older readers).
    return Object.assign(summary(chat), { chat: summary(chat) });
  },

  'tevra.desktop.renameChat': ([sessionId, title]) => {
    const chat = chatOrThrow(sessionId);
    if (typeof title !== 'string') throw new Error('The title is not text.');
    chat.title = title;
    chat.updatedAt = now();
    save();
    ctx.desktopEvent({ type: 'chats_changed' });
    return { ok: true };
  },

  'tevra.desktop.deleteChat': ([sessionId]) => {
    chatOrThrow(sessionId);
    delete store.chats[sessionId];
    save();
    ctx.desktopEvent({ type: 'chats_changed' });
    return { ok: true };
  },
};

const testCommands = {
  'standin.chats.store': () => ({ file: storeFile, workspace: workspaceKey, storeId: store.storeId }),
  'standin.chats.seed': ([sessionId, count, title]) => {
    if (typeof sessionId !== 'string' || !/^[A-Za-z0-9._:-]+$/.test(sessionId)) throw new Error('seed needs a plain session id');
    const chat = makeChat(sessionId, sessionId.startsWith('codex-') ? 'codex' : 'claude', title);
    const base = now() - 1000 * 1000;
    const n = Number.isInteger(count) && count > 0 ? count : 0;
    for (let i = 0; i < n; i++) {
      const at = base + i * 1000;
      chat.messages.push({
        id: 'm' + i,
        role: i % 2 === 0 ? 'user' : 'assistant',
        text: 'Message ' + i,
        createdAt: at,
        updatedAt: at,
        origin: i % 2 === 0 ? 'phone' : 'host',
      });
    }
    chat.updatedAt = n ? base + (n - 1) * 1000 : chat.createdAt;
    store.chats[sessionId] = chat;
    save();
    ctx.desktopEvent({ type: 'chats_changed' });
    return summary(chat);
  },
  'standin.chats.say': ([sessionId, text, options]) => {
    const chat = chatOrThrow(sessionId);
    const at = now();
    const opts = options && typeof options === 'object' ? options : {};
    const role = opts.role === 'user' ? 'user' : 'assistant';
    const message = { id: (role === 'user' ? 'u:' : 'a:') + crypto.randomUUID(), role, text: String(text), createdAt: at, updatedAt: at, origin: role === 'user' ? 'phone' : 'host' };
    if (Array.isArray(opts.attachments)) message.attachments = opts.attachments.filter((a) => a && typeof a.name === 'string').map(stored);
    addMessage(chat, message);
    return message;
  },
  'standin.chats.draft': ([sessionId, text, origin]) => {
    const chat = chatOrThrow(sessionId);
    chat.draft = { text: String(text), updatedAt: now(), origin: typeof origin === 'string' ? origin : 'phone' };
    save();
    ctx.desktopEvent(Object.assign({ type: 'chat_draft', sessionId }, chat.draft));
    return chat.draft;
  },
  'standin.chats.remove': ([sessionId]) => {
    chatOrThrow(sessionId);
    delete store.chats[sessionId];
    save();
    ctx.desktopEvent({ type: 'chats_changed' });
    return { ok: true };
  },
  'standin.chats.reset': () => {
    store = emptyStore();
    save();
    ctx.desktopEvent({ type: 'chats_changed' });
    return { storeId: store.storeId };
  },
};

// Every chat command is recorded, then run under the test's script when there is one.
const commands = Object.assign(script.wrapAll(chatCommands), testCommands, script.testCommands('standin.chats.'));

module.exports = {
  commands,
  init(context) {
    ctx = context;
    workspaceKey = ctx.workspace ? path.resolve(ctx.workspace) : '';
    storeFile = storeName(workspaceKey);
    store = load();
    save();
  },
};
