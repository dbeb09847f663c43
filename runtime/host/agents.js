'use strict';
// The stand-in host's coding agents: their status list, install, sign-in (with the pasted
// code of the Claude sign-in) and sign-out, reported through the desktop events the
// application turns into its agent events:
//   install_progress {agentType, phase, message}   install_result {agentType, success, error}
//   login_prompt {provider, url, userCode}          login_output {provider, chunk}
//   login_status {provider, status, message}       login_result {provider, success, error}
//   signout_progress {agentType, message}          signout_result {agentType, success, error}
//
// An agent is installed when its executable is on the PATH (the application links the
// configured ones into "cli-bin" at its front), or once the stand-in "installed" it.
// Signed-in agents are kept in "standin-agents.json" in the data folder.
//
// Test controls: "agents" in standin.json (read at start), keys all optional:
//   "installFails": {agent: "message"}   installing that agent fails with the message
//   "loginCode": "text"                  the code the Claude sign-in expects (default "CODE-1234")
//   "loginFails": {agent: "cause"}       that agent's sign-in fails with the cause
//   "signOutFails": {agent: "message"}   signing that agent out fails with the message
//   "signedIn": [agent]                  agents signed in at the first start of this data folder
// Test-only commands:
//   "standin.agents.set" [agent, status | null]   this agent's status list entry from now on
//                                                  (null: computed again)
//   "standin.agents.script" [command, rule]       as "standin.chats.script"
//   "standin.agents.received" []                  every agent command so far: [{"command", "args", "at"}]

const fs = require('fs');
const path = require('path');
const { Script } = require('./scripted');

const AGENTS = ['claude', 'codex', 'copilot'];
const FILE = 'standin-agents.json';
const STEP_MS = 30;

let ctx = null;
let controls = {};
const script = new Script();
const overrides = {};
const installed = new Set();
const pendingCode = new Set(); // agents whose sign-in waits for a pasted code

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function known(id) {
  return typeof id === 'string' && AGENTS.includes(id);
}

function signedIn() {
  const stored = ctx.readJSON(FILE, {}) || {};
  return new Set(Array.isArray(stored.signedIn) ? stored.signedIn.filter(known) : []);
}

function setSignedIn(id, on) {
  const set = signedIn();
  if (on) set.add(id);
  else set.delete(id);
  ctx.writeJSON(FILE, { seeded: true, signedIn: Array.from(set) });
}

function findExecutable(name) {
  for (const dir of (ctx.env.PATH || '').split(':')) {
    if (!dir) continue;
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      if (fs.statSync(candidate).isFile()) return candidate;
    } catch (_) {
      // not here
    }
  }
  return null;
}

function status(id) {
  if (Object.prototype.hasOwnProperty.call(overrides, id)) return Object.assign({ id }, overrides[id]);
  const found = findExecutable(id);
  const isInstalled = !!found || installed.has(id);
  const authenticated = isInstalled && signedIn().has(id);
  return {
    id,
    state: !isInstalled ? 'not_installed' : authenticated ? 'ready' : 'signed_out',
    installed: isInstalled,
    authenticated,
    canSignOut: authenticated,
    detail: !isInstalled ? 'Not installed' : authenticated ? 'Signed in' : found || 'Installed by the stand-in host',
  };
}

function event(fields) {
  ctx.desktopEvent(fields);
}

function failureOf(table, id) {
  const t = controls[table];
  return t && typeof t === 'object' && typeof t[id] === 'string' ? t[id] : null;
}

async function runInstall(id) {
  event({ type: 'install_progress', agentType: id, phase: 'download', message: 'Fetching ' + id });
  await delay(STEP_MS);
  const failure = failureOf('installFails', id);
  if (failure) {
    event({ type: 'install_progress', agentType: id, phase: 'error', message: failure });
    event({ type: 'install_result', agentType: id, success: false, error: failure, stage: 'install' });
    return;
  }
  installed.add(id);
  event({ type: 'install_progress', agentType: id, phase: 'complete', message: id + ' is installed' });
  event({ type: 'install_result', agentType: id, success: true });
}

function finishLogin(id, success, cause) {
  pendingCode.delete(id);
  if (success) {
    setSignedIn(id, true);
    event({ type: 'login_status', provider: id, status: 'authenticated', message: 'Signed in to ' + id });
    event({ type: 'login_result', provider: id, success: true });
  } else {
    event({ type: 'login_result', provider: id, success: false, cause });
  }
}

const agentCommands = {
  'tevra.desktop.agents': () => AGENTS.map(status),

  'tevra.desktop.installAgent': ([id]) => {
    if (!known(id)) throw new Error('The stand-in host has no agent ' + String(id) + '.');
    setImmediate(() => runInstall(id));
    return { ok: true, agentType: id };
  },

  'tevra.desktop.loginAgent': ([id]) => {
    if (!known(id)) throw new Error('The stand-in host has no agent ' + String(id) + '.');
    const url = 'https://login.example.invalid/' + id;
    const userCode = id === 'claude' ? null : 'WXYZ-' + String(AGENTS.indexOf(id) + 1).padStart(4, '0');
    setImmediate(async () => {
      const prompt = { type: 'login_prompt', provider: id, url };
      if (userCode) prompt.userCode = userCode;
      event(prompt);
      event({ type: 'login_output', provider: id, chunk: 'Opening ' + url });
      event({ type: 'login_status', provider: id, status: 'waiting', message: 'Waiting for the browser' });
      if (id === 'claude') {
        pendingCode.add(id);
        return;
      }
      await delay(STEP_MS);
      const cause = failureOf('loginFails', id);
      finishLogin(id, !cause, cause);
    });
    return { ok: true };
  },

  'tevra.desktop.loginInput': ([id, text]) => {
    if (!pendingCode.has(id)) throw new Error('No sign-in of ' + String(id) + ' is waiting for a code.');
    const expected = typeof controls.loginCode === 'string' ? controls.loginCode : 'CODE-1234';
    const cause = failureOf('loginFails', id);
    setImmediate(() => {
      if (cause) finishLogin(id, false, cause);
      else if (text === expected) finishLogin(id, true);
      else finishLogin(id, false, 'The code was not accepted.');
    });
    return { ok: true };
  },

  'tevra.desktop.cancelLogin': ([id]) => {
    pendingCode.delete(id);
    setImmediate(() => event({ type: 'login_status', provider: id, status: 'cancelled' }));
    return { ok: true };
  },

  'tevra.desktop.signOutAgent': ([id]) => {
    if (!known(id)) throw new Error('The stand-in host has no agent ' + String(id) + '.');
    const failure = failureOf('signOutFails', id);
    setImmediate(() => {
      event({ type: 'signout_progress', agentType: id, message: 'Signing out of ' + id });
      if (failure) {
        event({ type: 'signout_result', agentType: id, success: false, error: failure });
        return;
      }
      setSignedIn(id, false);
      event({ type: 'signout_result', agentType: id, success: true });
    });
    return { ok: !failure, agentType: id };
  },
};

const testCommands = {
  'standin.agents.set': ([id, entry]) => {
    if (!known(id)) throw new Error('set needs an agent id');
    if (entry === null || entry === undefined) delete overrides[id];
    else overrides[id] = entry;
    return status(id);
  },
};

// Every agent command is recorded, then run under the test's script when there is one.
const commands = Object.assign(script.wrapAll(agentCommands), testCommands, script.testCommands('standin.agents.'));

module.exports = {
  commands,
  init(context) {
    ctx = context;
    controls = ctx.controls.agents && typeof ctx.controls.agents === 'object' ? ctx.controls.agents : {};
    const stored = ctx.readJSON(FILE, null);
    if (!stored || stored.seeded !== true) {
      const seeded = Array.isArray(controls.signedIn) ? controls.signedIn.filter(known) : [];
      ctx.writeJSON(FILE, { seeded: true, signedIn: seeded });
    }
  },
};
