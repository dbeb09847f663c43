'use strict';
// The test script every command module of the stand-in host shares (a helper, not a module:
// it answers no command). A module makes one `Script`, runs its commands through it and
// offers the two test commands "<prefix>script" and "<prefix>received":
//
//   "<prefix>script" [command, rule]  the next rule.times (default 1) calls of that command
//       follow the rule: {"delayMs": n} answers late, {"error": "text"} fails,
//       {"reply": value} answers with value, {"stall": true} never answers,
//       {"event": {...}} sends that desktop event before answering.
//   "<prefix>received" []             every command received so far, in order:
//       [{"command", "args", "at"}]; with a `trail` also appended to that file of the data
//       folder, one JSON line each.

const fs = require('fs');
const path = require('path');

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

class Script {
  constructor(options = {}) {
    this.trail = typeof options.trail === 'string' ? options.trail : '';
    this.received = [];
    this.rules = new Map();
  }

  add(command, rule) {
    if (typeof command !== 'string' || !rule || typeof rule !== 'object') throw new Error('script needs a command and a rule');
    const list = this.rules.get(command) || [];
    const times = Number.isInteger(rule.times) && rule.times > 0 ? rule.times : 1;
    for (let i = 0; i < times; i++) list.push(rule);
    this.rules.set(command, list);
  }

  record(entry, context) {
    this.received.push(entry);
    if (!this.trail || !context || !context.dataDir) return;
    try {
      fs.appendFileSync(path.join(context.dataDir, this.trail), JSON.stringify(entry) + '\n', { mode: 0o600 });
    } catch (_) {
      // A read-only data folder only loses the trail on disk.
    }
  }

  // The handler, recorded and run under the test's script when there is one.
  wrap(command, handler) {
    return async (args, context) => {
      const entry = { command, args: Array.isArray(args) ? args : [], at: Date.now() };
      this.record(entry, context);
      const list = this.rules.get(command);
      const rule = list && list.length ? list.shift() : null;
      if (rule) {
        if (rule.event && context && typeof context.desktopEvent === 'function') context.desktopEvent(rule.event);
        if (Number.isFinite(rule.delayMs) && rule.delayMs > 0) await delay(rule.delayMs);
        if (rule.stall) return new Promise(() => {});
        if (typeof rule.error === 'string') throw new Error(rule.error);
        if (Object.prototype.hasOwnProperty.call(rule, 'reply')) return rule.reply;
      }
      return handler(entry.args, context);
    };
  }

  // Every handler of the table wrapped, under its id with `prefix` in front.
  wrapAll(table, prefix = '') {
    const out = {};
    for (const [name, handler] of Object.entries(table)) out[prefix + name] = this.wrap(prefix + name, handler);
    return out;
  }

  // "<prefix>script" and "<prefix>received".
  testCommands(prefix) {
    return {
      [prefix + 'script']: ([command, rule]) => {
        this.add(command, rule);
        return { ok: true };
      },
      [prefix + 'received']: () => this.received.slice(),
    };
  }
}

module.exports = { Script };
