'use strict';
// Stand-in host, voice: answers "tevra.desktop.account.transcribe" [path, options] with a
// transcript made from the recording itself, so tests can tell which file went:
//   {"ok": true, "transcript": "voice note of <ms> ms loudest <peak>", "language": ...}
// where <ms> is the WAV's length (rounded) and <peak> its largest sample magnitude, and
// the language is the requested one ("en" for "multi"). An unreadable or malformed file
// answers {"ok": false, "error": "unreadable", "message": ...}.
//
// Test commands:
//   "standin.voice.script" [rule]   the next transcription follows the rule instead:
//                                   {"reply": any} answers with it, {"error": text} fails
//                                   the command, {"stall": true} never answers,
//                                   {"delayMs": n} waits first; {"times": n} repeats it
//   "standin.voice.received" []     every transcription request so far:
//                                   [{"path", "options", "durationMs", "loudest"}]

const fs = require('fs');

const received = [];
const scripts = [];

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The PCM facts of a WAV file, or null when it is not one this module can read.
function readWav(bytes) {
  if (bytes.length < 12 || bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE') {
    return null;
  }
  let format = null;
  let data = null;
  let at = 12;
  while (at + 8 <= bytes.length && !(format && data)) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = Math.min(bytes.readUInt32LE(at + 4), bytes.length - at - 8);
    const body = bytes.subarray(at + 8, at + 8 + size);
    if (id === 'fmt ' && size >= 16) {
      format = { tag: body.readUInt16LE(0), channels: body.readUInt16LE(2), rate: body.readUInt32LE(4), bits: body.readUInt16LE(14) };
    } else if (id === 'data') {
      data = body;
    }
    at += 8 + size + (size % 2);
  }
  if (!format || !data || format.tag !== 1 || format.bits !== 16 || format.channels < 1 || format.rate < 1) return null;
  const frames = Math.floor(data.length / (2 * format.channels));
  let loudest = 0;
  for (let i = 0; i + 1 < frames * 2 * format.channels; i += 2) loudest = Math.max(loudest, Math.abs(data.readInt16LE(i)));
  return { durationMs: Math.round((frames * 1000) / format.rate), loudest };
}

async function transcribe(args) {
  const [file, options] = Array.isArray(args) ? args : [];
  const opts = options && typeof options === 'object' && !Array.isArray(options) ? options : {};
  const entry = { path: typeof file === 'string' ? file : null, options: opts, durationMs: null, loudest: null };
  received.push(entry);
  let wav = null;
  if (typeof file === 'string') {
    try {
      wav = readWav(fs.readFileSync(file));
    } catch (_) {
      wav = null;
    }
  }
  if (wav) {
    entry.durationMs = wav.durationMs;
    entry.loudest = wav.loudest;
  }
  const rule = scripts.length ? scripts.shift() : null;
  if (rule) {
    if (Number.isFinite(rule.delayMs) && rule.delayMs > 0) await delay(rule.delayMs);
    if (rule.stall) return new Promise(() => {});
    if (typeof rule.error === 'string') throw new Error(rule.error);
    if (Object.prototype.hasOwnProperty.call(rule, 'reply')) return rule.reply;
  }
  if (!wav) return { ok: false, error: 'unreadable', message: 'The recording could not be read.' };
  const language = typeof opts.language === 'string' && opts.language !== 'multi' ? opts.language : 'en';
  return { ok: true, transcript: `voice note of ${wav.durationMs} ms loudest ${wav.loudest}`, language };
}

module.exports = {
  commands: {
    'tevra.desktop.account.transcribe': transcribe,
    'standin.voice.script': ([rule]) => {
      if (!rule || typeof rule !== 'object') throw new Error('script needs a rule');
      const times = Number.isInteger(rule.times) && rule.times > 0 ? rule.times : 1;
      for (let i = 0; i < times; i++) scripts.push(rule);
      return { queued: scripts.length };
    },
    'standin.voice.received': () => received.slice(),
  },
};
