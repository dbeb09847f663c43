'use strict';
// The stand-in host's chats: a small chat store in the data folder ("chats.json"), the
// desktop chat commands, and the chat events "chats_changed", "chat_message",
// "chat_working" and "chat_draft". A sent message gets a short reply of the host's own.
//
// Test controls (command ids under "standin.chats."):
//   "standin.chats.script" [command, rule]  the next rule.times (default 1) calls of that
//       command follow the rule: {"delayMs": n} answers late, {"error": "text"} fails,
//       {"reply": value} answers with value, {"stall": true} never answers,
//       {"event": {...}} sends that desktop event before answering.
//   "standin.chats.received" []            every chat command received so far, in order:
//       [{"command", "args", "at"}]; also appended to "chats-commands.jsonl".
//   "standin.chats.seed" [sessionId, count, title]   a chat with `count` messages.
//   "standin.chats.say" [sessionId, text]  an assistant message arrives live.
//   "standin.chats.draft" [sessionId, text, origin]  a draft written on another device.
//   "standin.chats.remove" [sessionId]     the chat goes away as if deleted elsewhere.
//   "standin.chats.reset" []               empties the store under a new store id.

const crypto = require('crypto');

const STORE = 'chats.json';
const REPLY_DELAY_MS = 150;

let ctx = null;
let store = null;
const received = [];
const scripts = new Map();

function now() {
  return Date.now();
}

function emptyStore() {
  return { storeId: crypto.randomUUID(), chats: {} };
}

function load() {
  const stored = ctx.readJSON(STORE, null);
  if (stored && typeof stored === 'object' && typeof stored.storeId === 'string' && stored.chats) return stored;
  return emptyStore();
}

function save() {
  ctx.writeJSON(STORE, store);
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

function preview(chat) {
  const last = chat.messages[chat.messages.length - 1];
  if (!last) return '';
  const text = last.text.replace(/\s+/g, ' ').trim();
  return (last.role === 'user' ? 'You: ' : '') + text.slice(0, 140);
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
    preview: preview(chat),
    working: chat.working,
    statusText: chat.statusText,
    messageCount: chat.messages.length,
    origin: chat.origin,
  };
  if (chat.draft) out.draft = chat.draft;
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
    workspace: { name: ctx.workspace ? require('path').basename(ctx.workspace) : '' },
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
      options && Array.isArray(options.attachments)
        ? options.attachments.filter((a) => a && typeof a.name === 'string').map((a) => ({ name: a.name, path: a.path }))
        : [];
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
  'standin.chats.script': ([command, rule]) => {
    if (typeof command !== 'string' || !rule || typeof rule !== 'object') throw new Error('script needs a command and a rule');
    const list = scripts.get(command) || [];
    const times = Number.isInteger(rule.times) && rule.times > 0 ? rule.times : 1;
    for (let i = 0; i < times; i++) list.push(rule);
    scripts.set(command, list);
    return { ok: true };
  },
  'standin.chats.received': () => received.slice(),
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
  'standin.chats.say': ([sessionId, text]) => {
    const chat = chatOrThrow(sessionId);
    const at = now();
    const message = { id: 'a:' + crypto.randomUUID(), role: 'assistant', text: String(text), createdAt: at, updatedAt: at, origin: 'host' };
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

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Every chat command is recorded, then run under the test's script when there is one.
function scripted(command, handler) {
  return async (args, context) => {
    const entry = { command, args: Array.isArray(args) ? args : [], at: now() };
    received.push(entry);
    try {
      require('fs').appendFileSync(require('path').join(ctx.dataDir, 'chats-commands.jsonl'), JSON.stringify(entry) + '\n', {
        mode: 0o600,
      });
    } catch (_) {
      // A read-only data folder only loses the trail on disk.
    }
    const list = scripts.get(command);
    const rule = list && list.length ? list.shift() : null;
    if (rule) {
      if (rule.event) ctx.desktopEvent(rule.event);
      if (Number.isFinite(rule.delayMs) && rule.delayMs > 0) await delay(rule.delayMs);
      if (rule.stall) return new Promise(() => {});
      if (typeof rule.error === 'string') throw new Error(rule.error);
      if (Object.prototype.hasOwnProperty.call(rule, 'reply')) return rule.reply;
    }
    return handler(entry.args, context);
  };
}

const commands = {};
for (const [id, handler] of Object.entries(chatCommands)) commands[id] = scripted(id, handler);
Object.assign(commands, testCommands);

module.exports = {
  commands,
  init(context) {
    ctx = context;
    store = load();
    save();
  },
};
