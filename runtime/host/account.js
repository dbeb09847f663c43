'use strict';
// The stand-in host's account: the account commands ("tevra.desktop.account.*"), the
// remote workspaces of the account with a small chat store per workspace, the remote
// forwarding of chat commands ("tevra.desktop.remote.<command>" with the workspace key
// first) and the account desktop events: "account_state", "account_link",
// "remote_workspaces_changed", "remote_chat_event", "account_logged_out",
// "account_workspace_removed" and "account_folder_invites_needed".
//
// By default the host has no account service: "tevra.desktop.account.state" answers null
// (no account object, so the application shows its folders only), and so do the QR and
// join commands. The service is on when the host serves the account (TEVRA_DESKTOP_ACCOUNT
// is "1") and a test turns it on, either in standin.json or with "standin.account.set".
// The account is kept in "standin-account.json" in the data folder, so it survives a restart
// of the host (the application restarts its hosts after a logout).
//
// standin.json "account" (read only while "standin-account.json" does not exist yet):
//   {"status": "logged_out" | "linking" | "logged_in" | any word,
//    "qrLifetimeMs": n (default 120000), "qr": {"payload", "expiresAt"},
//    "linkingWith": text, "profile": {"accountId", "name", "email"},
//    "phones": [{"deviceId", "name", "model", "online", "lastSeenAt"}],
//    "device": {"deviceId", "name"}, "error": text,
//    "workspaces": [{"key", "name", "hostKind", "status", ...}],
//    "joinCodes": {code: workspace}}   a code that joins a computer, and what it adds
//
// Test controls (command ids under "standin.account."):
//   "set" [patch]                 merges the patch into the account (the service turns on
//                                 unless the patch says "service": false); no event
//   "push" []                     sends "account_state" with the account as polled
//   "linking" [phoneName]         a phone scanned the code: status "linking", events
//                                 "account_link" and "account_state"
//   "login" [profile, phones]     status "logged_in"; events "account_link",
//                                 "account_state" and "remote_workspaces_changed"
//   "endElsewhere" [reason]       logged out from elsewhere: "account_logged_out" and
//                                 "account_state"
//   "addWorkspace" [workspace]    adds (or replaces, by key) a remote workspace; event
//                                 "remote_workspaces_changed"
//   "removeElsewhere" [key, byName]  a workspace (or one of this computer's folders, by its
//                                 "hostId/workspaceId") removed on another device; event
//                                 "account_workspace_removed"
//   "phoneLinked" [phone]         a phone joins the account; "account_state" and
//                                 "account_folder_invites_needed" for this computer's folders
//   "joinCode" [code, workspace]  registers a pairing code for "joinWithPayload"
//   "script" [command, rule]      the next rule.times (default 1) calls of an account or
//                                 remote command follow the rule: {"delayMs": n},
//                                 {"error": "text"}, {"reply": value}, {"stall": true}
//   "received" []                 every account and remote command so far, in order:
//                                 [{"command", "args", "at"}]
//   "remoteSeed" [key, sessionId, count, title]  a remote chat with count messages
//   "remoteSay" [key, sessionId, text]           a remote message arrives live

const crypto = require('crypto');
const { Script } = require('./scripted');

const FILE = 'standin-account.json';
const DEFAULT_QR_LIFETIME_MS = 120000;
const REPLY_DELAY_MS = 150;

let ctx = null;
let account = null;
const script = new Script();

function now() {
  return Date.now();
}

function fresh() {
  return {
    service: false,
    status: 'logged_out',
    qr: null,
    qrLifetimeMs: DEFAULT_QR_LIFETIME_MS,
    linkingWith: null,
    profile: null,
    phones: [],
    device: { deviceId: 'computer-' + crypto.randomUUID().slice(0, 8), name: 'Stand-in computer' },
    error: null,
    workspaces: [],
    joinCodes: {},
    localFolders: [],
    remoteChats: {},
  };
}

function load() {
  const base = fresh();
  const stored = ctx.readJSON(FILE, null);
  if (stored && typeof stored === 'object') return Object.assign(base, stored);
  const seeded = ctx.controls && ctx.controls.account;
  if (seeded && typeof seeded === 'object') Object.assign(base, seeded, { service: seeded.service !== false });
  base.workspaces = Array.isArray(base.workspaces)
    ? base.workspaces.filter((w) => w && typeof w.key === 'string' && w.key).map(withDefaults)
    : [];
  return base;
}

function save() {
  ctx.writeJSON(FILE, account);
}

function serviceOn() {
  return account.service === true && ctx.env.TEVRA_DESKTOP_ACCOUNT === '1';
}

function newQr() {
  const lifetime = Number.isFinite(account.qrLifetimeMs) ? account.qrLifetimeMs : DEFAULT_QR_LIFETIME_MS;
  return { payload: 'tevra-login:' + crypto.randomUUID(), expiresAt: now() + lifetime };
}

function isLoggedIn() {
  return account.status === 'logged_in';
}

function stateReply() {
  if (!serviceOn()) return null;
  const out = { status: account.status, device: account.device, phones: isLoggedIn() ? account.phones : [] };
  if (account.status === 'logged_out' && !account.qr) {
    account.qr = newQr();
    save();
  }
  // A code set by a test is shown while linking too; a new one is made only when logged out.
  if ((account.status === 'logged_out' || account.status === 'linking') && account.qr) out.qr = account.qr;
  if (account.status === 'linking' && account.linkingWith) out.linking = { phoneName: account.linkingWith };
  if (isLoggedIn() && account.profile) out.account = account.profile;
  if (account.error) out.error = account.error;
  return out;
}

function chatsOf(key) {
  if (!account.remoteChats[key]) account.remoteChats[key] = { storeId: crypto.randomUUID(), chats: {} };
  return account.remoteChats[key];
}

function workspaceList() {
  if (!isLoggedIn()) return [];
  return account.workspaces.map((w) =>
    Object.assign({ chatsCount: Object.keys(chatsOf(w.key).chats).length }, w),
  );
}

function pushState() {
  ctx.desktopEvent({ type: 'account_state', state: stateReply() });
}

function pushWorkspaces() {
  ctx.desktopEvent({ type: 'remote_workspaces_changed', workspaces: workspaceList() });
}

function withDefaults(workspace) {
  return Object.assign({ name: workspace.key, hostKind: 'vscode', status: 'online' }, workspace);
}

function putWorkspace(workspace) {
  if (!workspace || typeof workspace.key !== 'string' || !workspace.key) throw new Error('a workspace needs a key');
  const entry = withDefaults(workspace);
  const index = account.workspaces.findIndex((w) => w.key === entry.key);
  if (index >= 0) account.workspaces[index] = entry;
  else account.workspaces.push(entry);
}

function folderKey(ref) {
  return ref && typeof ref === 'object' ? String(ref.hostId) + '/' + String(ref.workspaceId) : '';
}

function logOut() {
  account.status = 'logged_out';
  account.profile = null;
  account.phones = [];
  account.linkingWith = null;
  account.workspaces = [];
  account.remoteChats = {};
  account.localFolders = [];
  account.qr = null;
  save();
}

// --- remote chats ----------------------------------------------------------------------

function remoteEvent(key, event) {
  ctx.desktopEvent({ type: 'remote_chat_event', workspaceKey: key, event });
}

function reachable(key) {
  const workspace = account.workspaces.find((w) => w.key === key);
  if (!serviceOn() || !isLoggedIn() || !workspace) throw new Error('There is no remote workspace ' + String(key) + '.');
  if (workspace.status !== 'online') throw new Error('The computer that serves ' + workspace.name + ' is offline.');
  return chatsOf(key);
}

function remoteChat(key, sessionId) {
  const store = reachable(key);
  const chat = typeof sessionId === 'string' && Object.prototype.hasOwnProperty.call(store.chats, sessionId) ? store.chats[sessionId] : null;
  if (!chat) throw new Error('There is no chat ' + String(sessionId) + '.');
  return chat;
}

function makeChat(sessionId, agentType, title) {
  const at = now();
  return { sessionId, agentType, title: title || '', createdAt: at, updatedAt: at, working: false, statusText: '', draft: null, messages: [] };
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
    preview: last ? String(last.text).slice(0, 140) : '',
    working: chat.working,
    statusText: chat.statusText,
    messageCount: chat.messages.length,
    origin: 'remote',
  };
  if (chat.draft) out.draft = chat.draft;
  return out;
}

function addRemoteMessage(key, chat, message) {
  chat.messages.push(message);
  chat.updatedAt = message.updatedAt;
  save();
  remoteEvent(key, { type: 'chat_message', sessionId: chat.sessionId, message });
  remoteEvent(key, { type: 'chats_changed', sessionId: chat.sessionId });
}

const agents = ['claude', 'codex', 'copilot'];

const remoteCommands = {
  chats: ([key]) => {
    const store = reachable(key);
    const workspace = account.workspaces.find((w) => w.key === key);
    return { storeId: store.storeId, persistent: true, workspace: { name: workspace.name }, chats: Object.values(store.chats).map(summary) };
  },
  chatMessages: ([key, sessionId, options]) => {
    const chat = remoteChat(key, sessionId);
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
  createChat: ([key, agentType]) => {
    const store = reachable(key);
    const agent = agents.includes(agentType) ? agentType : 'claude';
    const sessionId = 'remote-' + crypto.randomUUID();
    store.chats[sessionId] = makeChat(sessionId, agent, '');
    save();
    remoteEvent(key, { type: 'chats_changed' });
    return { sessionId, chat: summary(store.chats[sessionId]) };
  },
  sendMessage: ([key, sessionId, text]) => {
    const chat = remoteChat(key, sessionId);
    if (typeof text !== 'string') throw new Error('The message has no text.');
    const clientMessageId = crypto.randomUUID();
    const at = now();
    chat.draft = null;
    addRemoteMessage(key, chat, { id: 'u:' + clientMessageId, clientMessageId, role: 'user', text, createdAt: at, updatedAt: at, origin: 'desktop' });
    setTimeout(() => {
      const store = account.remoteChats[key];
      const live = store && store.chats[sessionId];
      if (!live) return;
      const t = now();
      addRemoteMessage(key, live, { id: 'a:' + crypto.randomUUID(), role: 'assistant', text: 'Remote stand-in received: ' + text, createdAt: t, updatedAt: t, origin: 'host' });
    }, REPLY_DELAY_MS);
    return { clientMessageId };
  },
  renameChat: ([key, sessionId, title]) => {
    const chat = remoteChat(key, sessionId);
    if (typeof title !== 'string') throw new Error('The title is not text.');
    chat.title = title;
    chat.updatedAt = now();
    save();
    remoteEvent(key, { type: 'chats_changed' });
    return { ok: true };
  },
  deleteChat: ([key, sessionId]) => {
    remoteChat(key, sessionId);
    delete account.remoteChats[key].chats[sessionId];
    save();
    remoteEvent(key, { type: 'chats_changed' });
    return { ok: true };
  },
  setDraft: ([key, sessionId, text]) => {
    const chat = remoteChat(key, sessionId);
    if (typeof text !== 'string') throw new Error('The draft has no text.');
    chat.draft = { text, updatedAt: now(), origin: 'desktop' };
    save();
    return { ok: true };
  },
  agentCatalog: ([key, agent]) => {
    reachable(key);
    return { agent: agents.includes(agent) ? agent : 'claude', models: [{ id: 'remote-model', name: 'Remote model' }] };
  },
};

// --- account commands ------------------------------------------------------------------

const accountCommands = {
  'tevra.desktop.account.state': () => stateReply(),
  'tevra.desktop.account.workspaces': () => (serviceOn() ? { workspaces: workspaceList() } : null),
  'tevra.desktop.account.refreshQr': () => {
    if (!serviceOn()) return null;
    if (account.status === 'logged_out') {
      account.qr = newQr();
      save();
    }
    return stateReply();
  },
  'tevra.desktop.account.joinWithPayload': ([code]) => {
    if (!serviceOn()) return null;
    if (!isLoggedIn()) return { ok: false, error: 'Log in to your Tevra account first.' };
    const workspace = typeof code === 'string' && Object.prototype.hasOwnProperty.call(account.joinCodes, code) ? account.joinCodes[code] : null;
    if (!workspace) return { ok: false, error: 'The stand-in host does not know that pairing code.' };
    delete account.joinCodes[code];
    putWorkspace(workspace);
    save();
    pushWorkspaces();
    return { ok: true, workspaceKey: workspace.key };
  },
  'tevra.desktop.account.recheckWorkspace': ([key]) => {
    const workspace = account.workspaces.find((w) => w.key === key);
    if (!workspace) throw new Error('There is no remote workspace ' + String(key) + '.');
    workspace.checking = false;
    save();
    return { ok: true };
  },
  'tevra.desktop.account.removeWorkspace': ([key]) => {
    const before = account.workspaces.length;
    account.workspaces = account.workspaces.filter((w) => w.key !== key);
    const removed = account.workspaces.length !== before;
    if (removed) {
      delete account.remoteChats[key];
      save();
      pushWorkspaces();
    }
    return { ok: removed };
  },
  'tevra.desktop.account.removeLocalFolder': ([ref]) => {
    const key = folderKey(ref);
    const before = account.localFolders.length;
    account.localFolders = account.localFolders.filter((f) => folderKey(f) !== key);
    save();
    return { ok: account.localFolders.length !== before };
  },
  'tevra.desktop.account.setLocalFolders': ([refs]) => {
    account.localFolders = Array.isArray(refs) ? refs.filter((r) => r && typeof r === 'object') : [];
    save();
    return { ok: true };
  },
  // "invites" maps each phone id to its invitation; only string invitations count.
  'tevra.desktop.account.sendFolderInvitation': ([payload]) => {
    const invites = payload && payload.invites;
    if (!invites || typeof invites !== 'object' || Array.isArray(invites)) return { sent: 0 };
    const sent = Object.values(invites).filter((v) => typeof v === 'string' && v !== '').length;
    return { sent };
  },
  'tevra.desktop.account.logout': () => {
    if (!serviceOn()) return null;
    logOut();
    return { ok: true };
  },
};

// --- test controls ---------------------------------------------------------------------

const testCommands = {
  'standin.account.set': ([patch]) => {
    if (!patch || typeof patch !== 'object') throw new Error('set needs an object');
    Object.assign(account, patch, { service: patch.service !== false });
    if (Array.isArray(patch.workspaces)) {
      account.workspaces = patch.workspaces.filter((w) => w && typeof w.key === 'string' && w.key).map(withDefaults);
    }
    save();
    return stateReply();
  },
  'standin.account.push': () => {
    pushState();
    return null;
  },
  'standin.account.linking': ([phoneName]) => {
    account.status = 'linking';
    account.linkingWith = typeof phoneName === 'string' ? phoneName : 'Phone';
    account.qr = null;
    save();
    ctx.desktopEvent({ type: 'account_link', phase: 'linking', phoneName: account.linkingWith });
    pushState();
    return stateReply();
  },
  'standin.account.login': ([profile, phones]) => {
    account.status = 'logged_in';
    account.profile = profile && typeof profile === 'object' ? profile : { accountId: 'acct-1', name: 'Stand-in User', email: 'user@example.com' };
    if (Array.isArray(phones)) account.phones = phones;
    account.linkingWith = null;
    account.qr = null;
    save();
    ctx.desktopEvent({ type: 'account_link', phase: 'linked' });
    pushState();
    pushWorkspaces();
    return stateReply();
  },
  'standin.account.endElsewhere': ([reason]) => {
    logOut();
    ctx.desktopEvent({ type: 'account_logged_out', reason: typeof reason === 'string' ? reason : 'device_removed' });
    pushState();
    return stateReply();
  },
  'standin.account.addWorkspace': ([workspace]) => {
    putWorkspace(workspace);
    save();
    pushWorkspaces();
    return workspaceList();
  },
  'standin.account.removeElsewhere': ([key, byName]) => {
    const by = typeof byName === 'string' ? byName : 'Phone';
    const local = account.localFolders.find((f) => folderKey(f) === key);
    if (local) {
      account.localFolders = account.localFolders.filter((f) => f !== local);
      save();
      ctx.desktopEvent({ type: 'account_workspace_removed', workspaceKey: key, name: local.name, byName: by, local: true });
      return { ok: true };
    }
    const workspace = account.workspaces.find((w) => w.key === key);
    if (!workspace) return { ok: false };
    account.workspaces = account.workspaces.filter((w) => w !== workspace);
    delete account.remoteChats[key];
    save();
    ctx.desktopEvent({ type: 'account_workspace_removed', workspaceKey: key, name: workspace.name, byName: by, local: false });
    pushWorkspaces();
    return { ok: true };
  },
  'standin.account.phoneLinked': ([phone]) => {
    if (!phone || typeof phone.deviceId !== 'string') throw new Error('a phone needs a deviceId');
    account.phones = account.phones.filter((p) => p.deviceId !== phone.deviceId).concat([phone]);
    save();
    pushState();
    ctx.desktopEvent({ type: 'account_folder_invites_needed', phoneDeviceId: phone.deviceId, workspaceKeys: account.localFolders.map(folderKey) });
    return stateReply();
  },
  'standin.account.joinCode': ([code, workspace]) => {
    if (typeof code !== 'string' || !workspace || typeof workspace.key !== 'string') throw new Error('joinCode needs a code and a workspace');
    account.joinCodes[code] = workspace;
    save();
    return { ok: true };
  },
  'standin.account.remoteSeed': ([key, sessionId, count, title]) => {
    if (typeof sessionId !== 'string' || !/^[A-Za-z0-9._:-]+$/.test(sessionId)) throw new Error('seed needs a plain session id');
    if (!account.workspaces.some((w) => w.key === key)) throw new Error('There is no remote workspace ' + String(key) + '.');
    const chat = makeChat(sessionId, 'claude', title);
    const n = Number.isInteger(count) && count > 0 ? count : 0;
    const base = now() - 1000 * 1000;
    for (let i = 0; i < n; i++) {
      const at = base + i * 1000;
      chat.messages.push({ id: 'r' + i, role: i % 2 === 0 ? 'user' : 'assistant', text: 'Remote message ' + i, createdAt: at, updatedAt: at, origin: 'remote' });
    }
    if (n) chat.updatedAt = base + (n - 1) * 1000;
    chatsOf(key).chats[sessionId] = chat;
    save();
    remoteEvent(key, { type: 'chats_changed' });
    return summary(chat);
  },
  'standin.account.remoteSay': ([key, sessionId, text]) => {
    const store = account.remoteChats[key];
    const chat = store && store.chats[sessionId];
    if (!chat) throw new Error('There is no chat ' + String(sessionId) + '.');
    const at = now();
    const message = { id: 'a:' + crypto.randomUUID(), role: 'assistant', text: String(text), createdAt: at, updatedAt: at, origin: 'host' };
    addRemoteMessage(key, chat, message);
    return message;
  },
};

// Every account and remote command is recorded, then run under the test's script if any.
const commands = Object.assign(
  script.wrapAll(accountCommands),
  script.wrapAll(remoteCommands, 'tevra.desktop.remote.'),
  testCommands,
  script.testCommands('standin.account.'),
);

module.exports = {
  commands,
  init(context) {
    ctx = context;
    account = load();
    save();
  },
};
