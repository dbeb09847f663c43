'use strict';
// What the stand-in host was told about the relay: the application passes the relay in
// TEVRA_SETTINGS_OVERRIDES ("tevra.relayUrl", "tevra.relayToken"); main.js reports the
// relay as active whenever a URL is set, and phones.js can bring it up.
//
// Test-only command:
//   "standin.relay.settings" []   {"url", "tokenSha256" (hex, "" without a token), "autoStart"}
//                                 the token itself is never handed back

const crypto = require('crypto');

let ctx = null;

function overrides() {
  try {
    return JSON.parse(ctx.env.TEVRA_SETTINGS_OVERRIDES || '{}') || {};
  } catch (_) {
    return {};
  }
}

module.exports = {
  commands: {
    'standin.relay.settings': () => {
      const o = overrides();
      const token = typeof o['tevra.relayToken'] === 'string' ? o['tevra.relayToken'] : '';
      return {
        url: typeof o['tevra.relayUrl'] === 'string' ? o['tevra.relayUrl'] : '',
        tokenSha256: token ? crypto.createHash('sha256').update(token).digest('hex') : '',
        autoStart: o['tevra.autoStart'] !== false,
      };
    },
  },
  init(context) {
    ctx = context;
  },
};
