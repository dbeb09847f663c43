'use strict';
// The stand-in host's pairing offer, as tests of the phone views set it: the offer the host
// shows once it is connected to the relay. Test-only commands:
//   "standin.pairing.offer" []   the host makes a fresh offer (as a regeneration does) and
//                                reports its new state; replies with the offer
//   "standin.pairing.clear" []   the host shows no offer any more

const crypto = require('crypto');

let ctx = null;

function offer() {
  const pairing = {
    pairingCode: String(crypto.randomInt(0, 1000000)).padStart(6, '0'),
    sessionId: crypto.randomUUID(),
    expiresAt: Date.now() + 10 * 60 * 1000,
  };
  pairing.payload = JSON.stringify({ v: 1, session: pairing.sessionId, code: pairing.pairingCode });
  return pairing;
}

module.exports = {
  commands: {
    'standin.pairing.offer': () => {
      const pairing = offer();
      ctx.updateStored((s) => (s.pairing = pairing));
      ctx.desktopEvent({ type: 'state' });
      return pairing;
    },
    'standin.pairing.clear': () => {
      ctx.updateStored((s) => delete s.pairing);
      ctx.desktopEvent({ type: 'state' });
      return null;
    },
  },
  init(context) {
    ctx = context;
  },
};
