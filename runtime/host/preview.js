'use strict';
// The one-line preview of a message in the chat list, made by the rules the application
// uses for a live message: code blocks become " [code] ", links their labels, the marks
// # > * _ ` ~ | go, runs of white space become one blank, and a text of more than 140
// user-perceived characters keeps 139 of them and an ellipsis. A message without text
// shows its attachments' names; the user's own messages begin "You: ". A helper of the
// chat modules, not a module: it answers no command. Every pass moves forward only.

const LIMIT = 140;
const MARKS = new Set(['#', '>', '*', '_', '`', '~', '|']);
// The white space the application splits at.
const BLANKS = new Set([0x85, 0xa0, 0x1680, 0x180e, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000]);
function isBlank(c) {
  const u = c.charCodeAt(0);
  return (u >= 0x09 && u <= 0x0d) || u === 0x20 || (u >= 0x2000 && u <= 0x200a) || BLANKS.has(u);
}
const segmenter = new Intl.Segmenter('en', { granularity: 'grapheme' });

function fenced(text) {
  let out = '';
  let at = 0;
  for (;;) {
    const open = text.indexOf('```', at);
    if (open < 0) break;
    const close = text.indexOf('```', open + 3);
    if (close < 0) break; // no block can start here or later
    out += text.slice(at, open) + ' [code] ';
    at = close + 3;
  }
  return out + text.slice(at);
}

// Marks dropped (unless kept) and blanks collapsed, only as far as the preview needs: more
// than LIMIT user-perceived characters settle the cut.
function collapse(text, keep) {
  let out = '';
  let blank = false;
  let check = 2 * LIMIT;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (!keep && MARKS.has(c)) continue;
    if (isBlank(c)) {
      blank = out !== '';
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
    if (out.length >= check) {
      if (graphemes(out) > LIMIT + 1) break; // the last one may still grow
      check = out.length * 2;
    }
  }
  return out;
}

// "[label](target)" becomes its label: the label runs to the first "]", which must be
// followed by "(", and the target to the first ")" after it.
function linked(text) {
  let out = '';
  let i = 0;
  let noLinkBefore = 0;
  for (;;) {
    const open = text.indexOf('[', Math.max(i, noLinkBefore));
    if (open < 0) break;
    const close = text.indexOf(']', open + 1);
    if (close < 0) break;
    if (text[close + 1] !== '(') {
      // Every "[" before that "]" finds the same "]" first, and fails the same way.
      noLinkBefore = close;
      continue;
    }
    const end = text.indexOf(')', close + 2);
    if (end < 0) break;
    out += text.slice(i, open) + text.slice(open + 1, close);
    i = end + 1;
  }
  return out + text.slice(i);
}

function graphemes(text) {
  let count = 0;
  for (const _ of segmenter.segment(text)) count++;
  return count;
}

function cut(text) {
  if (text.length <= LIMIT) return text;
  let count = 0;
  let at = -1;
  for (const { index } of segmenter.segment(text)) {
    if (count === LIMIT - 1) at = index;
    if (++count > LIMIT) return text.slice(0, at) + '\u2026';
  }
  return text;
}

function preview(message) {
  if (!message) return '';
  let text = collapse(linked(fenced(typeof message.text === 'string' ? message.text : '')), false);
  if (!text && Array.isArray(message.attachments)) {
    text = message.attachments
      .map((a) => (a && typeof a.name === 'string' ? collapse(a.name, true) : ''))
      .filter((name) => name)
      .join(', ');
  }
  text = cut(text);
  if (!text) return '';
  return (message.role === 'user' ? 'You: ' : '') + text;
}

module.exports = { preview };
