'use strict';
// The stand-in host's core: what the real host's extension would report about itself.
module.exports = {
  version: '0.1.0-standin',
  // The agent command-line tools the desktop links into "cli-bin".
  agents: ['claude', 'codex', 'copilot'],
};
