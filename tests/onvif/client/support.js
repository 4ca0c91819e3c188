// What the client tests share: their command-line arguments and the npm client.
'use strict';

const path = require('node:path');

// The value after --name on the command line.
function arg(name) {
  const i = process.argv.indexOf(name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error(`missing ${name}`);
  return process.argv[i + 1];
}

// The npm package onvif at the version of the lock file, or the process ends saying how
// to install it.
function loadOnvif() {
  try {
    return require(path.join(__dirname, 'node_modules', 'onvif'));
  } catch (e) {
    console.error('the npm package onvif is not installed: run make deps (npm ci in tests/onvif/client)');
    process.exit(1);
  }
}

module.exports = { arg, loadOnvif };
