'use strict';
// The stand-in host's terminals. "tevra.desktop.createTerminal" opens one and announces it
// with the "terminal/create" notification (the application reads the new id from it, so it
// goes out before the reply); "terminal/input" from the application feeds it; what it
// prints goes back as "terminal/write"; its end as "terminal/close".
//
// By default a terminal echoes its input. With {"terminals": {"shell": true}} in
// standin.json each terminal is a real /bin/sh in the main folder (or the data folder
// without one): input lines run there (a carriage return ends a line), its output and
// errors come back, and its exit closes the terminal.
//
// "tevra.desktop.closeTerminal" [id, force] closes one from the application's side. While a
// program still runs in its shell it answers {"closed": false, "running": name} and leaves it
// open, unless force; otherwise it closes it ("terminal/close" follows) and answers
// {"closed": true}.
//
// Test-only commands:
//   "standin.terminals.write" [id, text]   the terminal prints text
//   "standin.terminals.close" [id]         the terminal ends
//   "standin.terminals.received" []        every input so far: [{"id", "data"}]
//   "standin.terminals.list" []            the open terminals' ids

const { spawn } = require('child_process');
const fs = require('fs');

let ctx = null;
let shell = false;
let count = 0;
const open = new Map(); // id -> child process, or null for an echoing terminal
const received = [];

function write(id, data) {
  if (open.has(id)) ctx.notify('terminal/write', { id, data });
}

// The processes below pid (children first, then theirs), read from /proc: [{pid, name}].
function descendantsOf(pid) {
  const byParent = new Map();
  let entries = [];
  try {
    entries = fs.readdirSync('/proc');
  } catch (_) {
    return [];
  }
  for (const entry of entries) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + entry + '/stat', 'utf8');
      // "pid (name) state ppid ...": the name may hold blanks and parentheses.
      const end = stat.lastIndexOf(')');
      const parent = Number(stat.slice(end + 2).split(' ')[1]);
      if (!byParent.has(parent)) byParent.set(parent, []);
      byParent.get(parent).push({ pid: Number(entry), name: stat.slice(stat.indexOf('(') + 1, end) });
    } catch (_) {
      // gone meanwhile
    }
  }
  const found = [];
  const queue = [pid];
  while (queue.length > 0) {
    for (const child of byParent.get(queue.shift()) || []) {
      found.push(child);
      queue.push(child.pid);
    }
  }
  return found;
}

function close(id) {
  if (!open.has(id)) return false;
  const child = open.get(id);
  open.delete(id);
  if (child) {
    // What runs in the shell ends with it.
    for (const running of descendantsOf(child.pid)) {
      try {
        process.kill(running.pid, 'SIGTERM');
      } catch (_) {
        // already gone
      }
    }
    child.kill('SIGTERM');
  }
  ctx.notify('terminal/close', { id });
  return true;
}

function startShell(id) {
  const child = spawn('/bin/sh', [], {
    cwd: ctx.workspace || ctx.dataDir,
    env: ctx.env,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (text) => write(id, text));
  child.stderr.on('data', (text) => write(id, text));
  child.stdin.on('error', () => {});
  child.on('exit', () => {
    if (open.get(id) === child) {
      open.delete(id);
      ctx.notify('terminal/close', { id });
    }
  });
  return child;
}

module.exports = {
  commands: {
    'tevra.desktop.createTerminal': () => {
      const id = 'term-' + ++count;
      open.set(id, shell ? startShell(id) : null);
      ctx.notify('terminal/create', { id, name: 'Terminal ' + count });
      if (ctx.controls.extraTerminal === true) {
        // A second terminal announced after the one asked for: the reply still names the first.
        const extra = 'extra-' + count;
        open.set(extra, null);
        ctx.notify('terminal/create', { id: extra, name: 'Extra' });
      }
      return { id };
    },
    'tevra.desktop.closeTerminal': ([id, force]) => {
      id = String(id);
      if (!open.has(id)) throw new Error('That terminal is closed.');
      const child = open.get(id);
      if (child && force !== true) {
        const running = descendantsOf(child.pid);
        if (running.length > 0) return { closed: false, running: running[0].name };
      }
      close(id);
      return { closed: true };
    },
    'standin.terminals.write': ([id, text]) => {
      write(String(id), String(text));
      return null;
    },
    'standin.terminals.close': ([id]) => ({ closed: close(String(id)) }),
    'standin.terminals.received': () => received.slice(),
    'standin.terminals.list': () => Array.from(open.keys()),
  },
  notifications: {
    'terminal/input': (params) => {
      if (!open.has(params.id) || typeof params.data !== 'string') return;
      received.push({ id: params.id, data: params.data });
      const child = open.get(params.id);
      if (!child) {
        write(params.id, params.data);
        return;
      }
      child.stdin.write(params.data.replace(/\r\n?/g, '\n'));
    },
  },
  init(context) {
    ctx = context;
    shell = !!(ctx.controls.terminals && ctx.controls.terminals.shell === true);
    // No shell outlives the host.
    process.on('exit', () => {
      for (const child of open.values()) if (child) child.kill('SIGKILL');
    });
  },
};
