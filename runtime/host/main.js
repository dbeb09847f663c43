'use strict';
// Tevra stand-in host: a small, dependency-free Node program that speaks the host side of
// the desktop's host link, so the application can be run and tested end to end. The
// production host is a separate program; this one is a fixture and a development host.
//
// Start-up: connects to 127.0.0.1:$TEVRA_JB_RPC_PORT, sends
// {"method":"hello","params":{"token":$TEVRA_JB_RPC_TOKEN}}, runs the modules'
// init (see below), then announces {"method":"host/ready","params":{"version"}}.
// Its data lives in $TEVRA_DATA_DIR.
//
// ---------------------------------------------------------------------------------------
// Module contract (every other .js file beside this one: chats.js, account.js, agents.js,
// terminals.js, prompts.js, ...; scripted.js is their shared test script and answers nothing)
//
// Each module is loaded with require(), in name order, and may export:
//
//   module.exports = {
//     // Host commands it answers, by command id. Each handler gets the "args" array of
//     // "commands/execute" and the context below; it returns the result (any JSON value,
//     // undefined meaning null) or a Promise of it. A thrown error or rejected Promise
//     // becomes an error response whose message is error.message.
//     commands: { 'tevra.desktop.chats': (args, ctx) => result | Promise<result>, ... },
//     // Host notifications from the application it handles, by method.
//     notifications: { 'terminal/input': (params, ctx) => {}, ... },
//     // Adds to (or changes) the state object that "tevra.desktop.state" answers with.
//     state(state, ctx) {},
//     // Called once after "hello" and before "host/ready"; may return a Promise, which is
//     // awaited (a failure is logged to stderr and the host still becomes ready).
//     init(ctx) {},
//   };
//
// ctx (the same object for init and every command):
//   ctx.dataDir                 the host data folder ($TEVRA_DATA_DIR), already existing
//   ctx.workspace               the main folder ($TEVRA_WORKSPACE) or '' when there is none
//   ctx.env                     process.env
//   ctx.notify(method, params)  sends a host notification to the application
//   ctx.desktopEvent(event)     sends "desktop/event" with the event object ({type, ...})
//   ctx.request(method, params) sends a host request; returns a Promise of its result
//   ctx.log(line)               writes one line to standard output (the app logs it)
//   ctx.readJSON(name, fallback) / ctx.writeJSON(name, value)
//                               read / atomically write a JSON file inside dataDir
//   ctx.controls                the parsed standin.json (see below)
//   ctx.updateStored(change)    changes standin-state.json (devices, pairing) in place
//
// Command ids of this file take precedence, then those of the module loaded first; a later
// command with the same id is ignored (with a line on stderr). Commands under "standin." are reserved for tests.
// ---------------------------------------------------------------------------------------
//
// Test controls. The application builds the host's environment from scratch, so tests
// steer the stand-in through its data folder and through test-only commands:
//   $TEVRA_DATA_DIR/standin.json (read at start), keys all optional:
//     "crashAtStart": N      exit with status N before connecting
//     "noReady": true        connect and say hello but never announce "host/ready"
//     "ignoreShutdown": true never answer "host/shutdown"; stay running when the link closes
//     "ignoreTerminate": true ignore SIGTERM
//     "stateFails": true     "tevra.desktop.state" answers with an error
//     "stall": [ids]         these command ids are never answered
//     "delay": {id: ms}      these command ids are answered only after that many milliseconds
//     "exitOnState": N       exit with status N, unanswered, when asked for "tevra.desktop.state"
//     "extraTerminal": true  "tevra.desktop.createTerminal" also opens a second terminal
//                            ("extra-N") after its own and before it replies
//     "recordReplies": true  append every reply the application gives to a host request
//                            to standin-replies.jsonl (the chat-store key itself is never
//                            written down, only whether one came)
//   Every start appends its process id to $TEVRA_DATA_DIR/standin-pids (one per line).
//   Test-only commands ("commands/execute" ids):
//     "standin.exit" [code]                reply, then exit with that status (default 0)
//     "standin.request" [method, params]   sends a host request; the command's result is
//                                          {"result": the application's reply}
//     "standin.notify" [method, params]    sends a host notification
//     "standin.desktopEvent" [event]       sends "desktop/event" with the event
//     "standin.flood" [event, count]       sends "desktop/event" count times at once, each
//                                          event with "n": 0, 1, ...; then replies
//     "standin.stall" []                   never replies
//     "standin.fail" [message]             replies with an error carrying the message
//     "standin.echo" [...args]             replies with the args
//     "standin.ignoreShutdown" []          from now on ignores "host/shutdown"
//     "standin.ignoreTerminate" []         from now on ignores SIGTERM
//     "standin.env" []                     replies with the host's environment
//     "standin.cwd" []                     replies with the host's working folder
//     "standin.write" [stream, text]       writes text as it is to "stdout" or "stderr"
//     "standin.spawn" [file, ...args]      starts that program (in the host's process group,
//                                          output ignored); replies with its process id

const fs = require('fs');
const net = require('net');
const path = require('path');
const crypto = require('crypto');

const env = process.env;
const core = require(path.join(env.TEVRA_EXTENSION_DIR || path.join(__dirname, '..', 'tevra-extension'), 'out', 'extension.js'));
const VERSION = core.version;
const dataDir = env.TEVRA_DATA_DIR || process.cwd();
const workspace = env.TEVRA_WORKSPACE || '';

function readJSON(name, fallback) {
  try {
    return JSON.parse(fs.readFileSync(path.join(dataDir, name), 'utf8'));
  } catch (_) {
    return fallback;
  }
}

// Written to a temporary file, flushed, then renamed over the old one: a reader sees the old
// file or the new one, never half of either.
function writeJSON(name, value) {
  const target = path.join(dataDir, name);
  const temp = path.join(dataDir, '.' + name + '.' + crypto.randomUUID());
  try {
    const fd = fs.openSync(temp, 'wx', 0o600);
    try {
      fs.writeFileSync(fd, JSON.stringify(value));
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(temp, target);
  } catch (error) {
    fs.rmSync(temp, { force: true });
    throw error;
  }
}

function appendLine(name, line) {
  try {
    fs.appendFileSync(path.join(dataDir, name), line + '\n', { mode: 0o600 });
  } catch (_) {
    // A read-only data folder only loses the test trail.
  }
}

const controls = readJSON('standin.json', {}) || {};
appendLine('standin-pids', String(process.pid));

if (Number.isInteger(controls.crashAtStart)) {
  process.stderr.write('stand-in host: crashing at start as told\n');
  process.exit(controls.crashAtStart);
}

let ignoreShutdown = controls.ignoreShutdown === true;
let ignoreTerminate = controls.ignoreTerminate === true;
process.on('SIGTERM', () => {
  if (!ignoreTerminate) process.exit(143);
});

// --- link ------------------------------------------------------------------------------

const port = Number(env.TEVRA_JB_RPC_PORT);
const token = env.TEVRA_JB_RPC_TOKEN || '';
if (!Number.isInteger(port) || port <= 0 || port > 65535) {
  process.stderr.write('stand-in host: TEVRA_JB_RPC_PORT is not a port\n');
  process.exit(2);
}

const socket = net.createConnection({ host: '127.0.0.1', port });
socket.setNoDelay(true);
let nextId = 1;
const pending = new Map();

function send(message) {
  if (!socket.destroyed) socket.write(JSON.stringify(message) + '\n');
}
function notify(method, params) {
  send({ method, params: params || {} });
}
function request(method, params) {
  const id = 'h' + nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { method, resolve, reject });
    send({ id, method, params: params || {} });
  });
}
function log(line) {
  process.stdout.write(String(line) + '\n');
}

// --- state kept in the data folder -----------------------------------------------------

function overrides() {
  try {
    return JSON.parse(env.TEVRA_SETTINGS_OVERRIDES || '{}');
  } catch (_) {
    return {};
  }
}

function hostState() {
  const stored = readJSON('standin-state.json', {}) || {};
  const relayUrl = overrides()['tevra.relayUrl'] || '';
  const state = {
    version: VERSION,
    workspace,
    relay: { connected: false, active: relayUrl !== '', url: relayUrl },
    devices: Array.isArray(stored.devices) ? stored.devices : [],
  };
  if (stored.pairing && stored.pairing.expiresAt > Date.now()) state.pairing = stored.pairing;
  for (const { file, module } of modules) {
    if (!module || typeof module.state !== 'function') continue;
    try {
      module.state(state, ctx);
    } catch (error) {
      process.stderr.write('stand-in host: ' + file + ' state failed: ' + error.message + '\n');
    }
  }
  return state;
}

function updateStored(change) {
  const stored = readJSON('standin-state.json', {}) || {};
  change(stored);
  writeJSON('standin-state.json', stored);
  return stored;
}

const commands = {
  'tevra.desktop.state': () => {
    if (Number.isInteger(controls.exitOnState)) process.exit(controls.exitOnState);
    if (controls.stateFails === true) throw new Error('The stand-in host was told to fail its state.');
    return hostState();
  },
  'standin.exit': ([code]) => {
    setImmediate(() => process.exit(Number.isInteger(code) ? code : 0));
    return null;
  },
  'standin.request': async ([method, params]) => {
    const result = await request(String(method), params && typeof params === 'object' ? params : {});
    return { result: result === undefined ? null : result };
  },
  'standin.notify': ([method, params]) => {
    notify(String(method), params && typeof params === 'object' ? params : {});
    return null;
  },
  'standin.desktopEvent': ([event]) => {
    notify('desktop/event', event);
    return null;
  },
  'standin.flood': ([event, count]) => {
    const total = Number.isInteger(count) && count > 0 ? count : 0;
    for (let n = 0; n < total; n++) notify('desktop/event', Object.assign({}, event, { n }));
    return null;
  },
  'standin.stall': () => new Promise(() => {}),
  'standin.fail': ([message]) => {
    throw new Error(String(message));
  },
  'standin.echo': (args) => args,
  'standin.ignoreShutdown': () => {
    ignoreShutdown = true;
    return null;
  },
  'standin.ignoreTerminate': () => {
    ignoreTerminate = true;
    return null;
  },
  'standin.env': () => Object.assign({}, env),
  'standin.cwd': () => process.cwd(),
  'standin.spawn': ([file, ...args]) => {
    const child = require('child_process').spawn(String(file), args.map(String), { stdio: 'ignore' });
    return child.pid;
  },
  'standin.write': ([stream, text]) => {
    (stream === 'stderr' ? process.stderr : process.stdout).write(String(text));
    return null;
  },

};

const ctx = {
  dataDir,
  workspace,
  env,
  notify,
  desktopEvent: (event) => notify('desktop/event', event),
  request,
  log,
  readJSON,
  writeJSON,
  controls,
  updateStored,
};

const modules = [];
for (const file of fs.readdirSync(__dirname).filter((f) => f.endsWith('.js') && f !== 'main.js').sort()) {
  try {
    const module = require(path.join(__dirname, file));
    for (const [id, handler] of Object.entries((module && module.commands) || {})) {
      if (typeof handler !== 'function') continue;
      if (commands[id]) {
        process.stderr.write('stand-in host: ' + file + ' command ' + id + ' ignored (taken)\n');
        continue;
      }
      commands[id] = handler;
    }
    modules.push({ file, module });
  } catch (error) {
    process.stderr.write('stand-in host: ' + file + ' failed to load: ' + error.message + '\n');
  }
}

// --- application requests --------------------------------------------------------------

function reply(id, result) {
  send({ id, result: result === undefined ? null : result });
}
function replyError(id, message) {
  send({ id, error: { message } });
}

function shutdown(id) {
  if (ignoreShutdown) return;
  reply(id, null);
  socket.end(() => process.exit(0));
  setTimeout(() => process.exit(0), 500).unref();
}

async function handleRequest(id, method, params) {
  if (method === 'host/shutdown') return shutdown(id);
  if (method === 'host/info') {
    return reply(id, { version: VERSION, pid: process.pid, node: process.version, workspace });
  }
  if (method !== 'commands/execute') return replyError(id, 'unknown method ' + method);
  const command = typeof params.id === 'string' ? params.id : '';
  const args = Array.isArray(params.args) ? params.args : [];
  if (Array.isArray(controls.stall) && controls.stall.includes(command)) return;
  const delay = controls.delay && typeof controls.delay === 'object' ? controls.delay[command] : undefined;
  if (Number.isInteger(delay)) await new Promise((resolve) => setTimeout(resolve, delay));
  const handler = commands[command];
  if (!handler) return replyError(id, 'command ' + command + ' not found');
  try {
    reply(id, await handler(args, ctx));
  } catch (error) {
    replyError(id, (error && error.message) || String(error));
  }
}

function handleNotification(method, params) {
  for (const { file, module } of modules) {
    const handler = module && module.notifications && module.notifications[method];
    if (typeof handler !== 'function') continue;
    try {
      handler(params, ctx);
    } catch (error) {
      process.stderr.write('stand-in host: ' + file + ' ' + method + ' failed: ' + error.message + '\n');
    }
  }
}

function handleMessage(message) {
  if (!message || typeof message !== 'object' || Array.isArray(message)) return;
  const params = message.params && typeof message.params === 'object' ? message.params : {};
  if (typeof message.method === 'string') {
    if ('id' in message) handleRequest(message.id, message.method, params);
    else handleNotification(message.method, params);
    return;
  }
  const waiting = pending.get(message.id);
  if (!waiting) return;
  pending.delete(message.id);
  if (controls.recordReplies === true) {
    const kept =
      waiting.method === 'desktop/chatStoreKey'
        ? { id: message.id, result: message.result ? 'present' : null }
        : message;
    appendLine('standin-replies.jsonl', JSON.stringify({ method: waiting.method, message: kept }));
  }
  if (message.error) waiting.reject(new Error(message.error.message || 'error'));
  else waiting.resolve(message.result);
}

let buffer = '';
socket.setEncoding('utf8');
socket.on('data', (chunk) => {
  buffer += chunk;
  let newline;
  while ((newline = buffer.indexOf('\n')) >= 0) {
    const line = buffer.slice(0, newline);
    buffer = buffer.slice(newline + 1);
    if (!line) continue;
    try {
      handleMessage(JSON.parse(line));
    } catch (error) {
      process.stderr.write('stand-in host: bad line: ' + error.message + '\n');
    }
  }
});

socket.on('connect', async () => {
  send({ method: 'hello', params: { token } });
  log('stand-in host ' + process.pid + ' connected');
  for (const { file, module } of modules) {
    if (!module || typeof module.init !== 'function') continue;
    try {
      await module.init(ctx);
    } catch (error) {
      process.stderr.write('stand-in host: ' + file + ' init failed: ' + error.message + '\n');
    }
  }
  if (controls.noReady !== true) notify('host/ready', { version: VERSION });
});

// Losing the application means there is nobody left to serve.
socket.on('close', () => {
  if (!ignoreShutdown) process.exit(0);
});
socket.on('error', (error) => {
  process.stderr.write('stand-in host: link error: ' + error.message + '\n');
  if (!ignoreShutdown) process.exit(1);
});
