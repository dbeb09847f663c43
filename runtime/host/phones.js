'use strict';
// The stand-in host's phones: paired devices and the relay in the host state, pairing QR
// codes, invitations of phones to this folder and their delivery to phones this host knows,
// device revocation, and the agents' model catalogs.
//
// Paired devices live in standin-state.json ("devices": [{id, model, transport, status}]),
// which main.js reports in "tevra.desktop.state"; this module adds the relay's "connected".
// Every change a test makes sends the desktop event {"type": "state"}, so the application
// fetches the new state at once.
//
// Test controls: "phones" in standin.json (read at start), keys all optional:
//   "relayUp": true             the relay reports connected
//   "devices": [{"id", "model", "online"}]   paired at the first start of this data folder
//                               (a later start keeps what revocations left)
//   "reach": n                  "tevra.desktop.sendWorkspaceInvitation" reports n phones reached
//   "catalogs": {agent: reply}  what "tevra.desktop.agentCatalog" answers for that agent
// Test-only commands:
//   "standin.phones.pair" [deviceId, {model, online, transport}]   a phone pairs (or changes)
//   "standin.phones.online" [deviceId, online]                      a paired phone connects or leaves
//   "standin.phones.relay" [up]                                     the relay goes up or down
//   "standin.phones.reach" [n | null]    from now on each delivery reports n phones reached;
//                                        null: the invited phones that this host has paired
//   "standin.phones.catalog" [agent, reply | null]                  the catalog reply of an agent
//   "standin.phones.script" [command, rule]   as "standin.chats.script": the next rule.times
//       calls of that command follow {"delayMs"}, {"error"}, {"reply"} or {"stall"}
//   "standin.phones.received" []         every phone command so far: [{"command", "args", "at"}];
//                                        also appended to "phones-commands.jsonl"

const crypto = require('crypto');
const path = require('path');
const { Script } = require('./scripted');

const LIFETIME_MS = 24 * 60 * 60 * 1000;

let ctx = null;
let relayUp = false;
let reach = null;
const catalogs = {};
const script = new Script({ trail: 'phones-commands.jsonl' });

function now() {
  return Date.now();
}

function storedDevices() {
  const stored = ctx.readJSON('standin-state.json', {}) || {};
  return Array.isArray(stored.devices) ? stored.devices : [];
}

function changeDevices(change) {
  ctx.updateStored((s) => {
    s.devices = change(Array.isArray(s.devices) ? s.devices : []);
  });
}

function pushState() {
  ctx.desktopEvent({ type: 'state' });
}

function device(id, options) {
  const o = options && typeof options === 'object' ? options : {};
  const out = {
    id,
    transport: o.transport === 'lan' ? 'lan' : 'relay',
    status: o.online === true ? 'connected' : 'offline',
  };
  if (typeof o.model === 'string') out.model = o.model;
  return out;
}

function workspaceName() {
  return ctx.workspace ? path.basename(ctx.workspace) : '';
}

function defaultCatalog(agent) {
  const efforts = ['low', 'medium', 'high'];
  switch (agent) {
    case 'codex':
      return {
        models: [
          { id: 'standin-codex', displayName: 'Stand-in Codex', isDefault: true, supportedReasoningEfforts: efforts },
          { id: 'standin-codex-mini', displayName: 'Stand-in Codex Mini', supportedReasoningEfforts: ['low'] },
        ],
      };
    case 'copilot':
      return { models: [{ id: 'standin-copilot', displayName: 'Stand-in Copilot', isDefault: true }] };
    default:
      return {
        models: [
          {
            id: 'standin-large',
            displayName: 'Stand-in Large',
            description: 'The stand-in host\'s larger model.',
            isDefault: true,
            supportedReasoningEfforts: efforts,
          },
          { id: 'standin-small', displayName: 'Stand-in Small', badge: 'fast', supportedReasoningEfforts: [] },
        ],
      };
  }
}

const phoneCommands = {
  'tevra.desktop.createInvitations': ([phones, lifetime]) => {
    if (!Array.isArray(phones)) throw new Error('createInvitations needs a list of phones.');
    const ms = Number.isFinite(lifetime) && lifetime > 0 ? lifetime : LIFETIME_MS;
    const invites = {};
    for (const phone of phones) {
      if (typeof phone === 'string' && phone) invites[phone] = 'invite:' + crypto.randomUUID();
    }
    return { invites, expiresAt: now() + ms, workspaceName: workspaceName() };
  },

  'tevra.desktop.sendWorkspaceInvitation': ([payload]) => {
    if (!payload || typeof payload !== 'object' || !payload.invites || typeof payload.invites !== 'object') {
      throw new Error('sendWorkspaceInvitation needs a payload with invites.');
    }
    if (Number.isFinite(reach)) return { sent: reach };
    const paired = new Set(storedDevices().map((d) => d.id));
    return { sent: Object.keys(payload.invites).filter((id) => paired.has(id)).length };
  },

  'tevra.desktop.revokeDevice': ([deviceId]) => {
    let revoked = false;
    changeDevices((devices) => {
      const kept = devices.filter((d) => d.id !== deviceId);
      revoked = kept.length !== devices.length;
      return kept;
    });
    return { revoked };
  },

  'tevra.desktop.revokeAllDevices': () => {
    let revoked = 0;
    changeDevices((devices) => {
      revoked = devices.length;
      return [];
    });
    return { revoked };
  },

  'tevra.desktop.regeneratePairing': () => {
    const pairing = {
      pairingCode: String(crypto.randomInt(0, 1000000)).padStart(6, '0'),
      sessionId: crypto.randomUUID(),
      expiresAt: now() + 10 * 60 * 1000,
    };
    pairing.payload = JSON.stringify({ v: 1, session: pairing.sessionId, code: pairing.pairingCode });
    ctx.updateStored((s) => (s.pairing = pairing));
    return pairing;
  },

  'tevra.desktop.agentCatalog': ([agent]) => {
    const name = typeof agent === 'string' ? agent : '';
    if (Object.prototype.hasOwnProperty.call(catalogs, name)) return catalogs[name];
    if (!['claude', 'codex', 'copilot'].includes(name)) return { models: [], error: 'The stand-in host has no agent ' + name + '.' };
    return defaultCatalog(name);
  },
};

const testCommands = {
  'standin.phones.pair': ([deviceId, options]) => {
    if (typeof deviceId !== 'string' || !deviceId) throw new Error('pair needs a device id');
    const added = device(deviceId, options);
    changeDevices((devices) => devices.filter((d) => d.id !== deviceId).concat([added]));
    pushState();
    return added;
  },
  'standin.phones.online': ([deviceId, online]) => {
    changeDevices((devices) =>
      devices.map((d) => (d.id === deviceId ? Object.assign({}, d, { status: online === true ? 'connected' : 'offline' }) : d)),
    );
    pushState();
    return null;
  },
  'standin.phones.relay': ([up]) => {
    relayUp = up === true;
    pushState();
    return { relayUp };
  },
  'standin.phones.reach': ([n]) => {
    reach = Number.isFinite(n) ? n : null;
    return { reach };
  },
  'standin.phones.catalog': ([agent, reply]) => {
    if (typeof agent !== 'string') throw new Error('catalog needs an agent');
    if (reply === null || reply === undefined) delete catalogs[agent];
    else catalogs[agent] = reply;
    return null;
  },
};

// Every phone command is recorded, then run under the test's script when there is one.
const commands = Object.assign(script.wrapAll(phoneCommands), testCommands, script.testCommands('standin.phones.'));

module.exports = {
  commands,
  init(context) {
    ctx = context;
    const controls = ctx.controls.phones && typeof ctx.controls.phones === 'object' ? ctx.controls.phones : {};
    relayUp = controls.relayUp === true;
    if (Number.isFinite(controls.reach)) reach = controls.reach;
    if (controls.catalogs && typeof controls.catalogs === 'object') Object.assign(catalogs, controls.catalogs);
    const stored = ctx.readJSON('standin-state.json', {}) || {};
    if (stored.phonesSeeded !== true) {
      const seeded = Array.isArray(controls.devices)
        ? controls.devices.filter((d) => d && typeof d.id === 'string' && d.id).map((d) => device(d.id, d))
        : [];
      ctx.updateStored((s) => {
        s.phonesSeeded = true;
        s.devices = (Array.isArray(s.devices) ? s.devices : []).concat(seeded);
      });
    }
  },
  state(state) {
    if (!relayUp) return;
    state.relay = Object.assign({}, state.relay, { connected: true, active: true });
  },
};
