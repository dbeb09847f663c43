'use strict';
// The stand-in host's questions to the user: the dialogs a host asks through the host
// requests "window/showMessage", "window/showInputBox" and "window/showQuickPick", which
// the application shows and answers (with null when the host stops first).
//
// Test-only commands:
//   "standin.prompts.ask" [kind, params]   asks at once and replies with a ticket number;
//       kind "message": showMessage with params as given ({"message", "items", "modal", ...})
//       kind "confirm": showMessage, modal, items ["Confirm", "Cancel"] unless params say otherwise
//       kind "input":   showInputBox ({"prompt", "value", "password", "placeHolder", ...})
//       kind "pick":    showQuickPick ({"items": [{"label"}], "placeHolder", ...})
//   "standin.prompts.answers" []           every answer so far, in order of arrival:
//       [{"ticket", "kind", "method", "params", "result"}]; an error reply has "error" instead

let ctx = null;
let tickets = 0;
const answers = [];

const methods = {
  message: 'window/showMessage',
  confirm: 'window/showMessage',
  input: 'window/showInputBox',
  pick: 'window/showQuickPick',
};

module.exports = {
  commands: {
    'standin.prompts.ask': ([kind, params]) => {
      const method = methods[kind];
      if (!method) throw new Error('ask needs a kind: message, confirm, input or pick');
      const p = Object.assign({}, params && typeof params === 'object' ? params : {});
      if (kind === 'confirm') {
        if (!Array.isArray(p.items)) p.items = ['Confirm', 'Cancel'];
        if (p.modal === undefined) p.modal = true;
      }
      const ticket = ++tickets;
      ctx.request(method, p).then(
        (result) => answers.push({ ticket, kind, method, params: p, result: result === undefined ? null : result }),
        (error) => answers.push({ ticket, kind, method, params: p, error: String((error && error.message) || error) }),
      );
      return { ticket };
    },
    'standin.prompts.answers': () => answers.slice(),
  },
  init(context) {
    ctx = context;
  },
};
