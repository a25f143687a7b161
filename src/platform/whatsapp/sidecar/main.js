'use strict';
const { runSidecar } = require('./sidecar');

runSidecar(require('@whiskeysockets/baileys'), process.stdin, process.stdout);
