'use strict';
// The real sidecar on a stand-in socket: node stand_in_sockets.js <sidecar folder> <scene>.
// "silent": the socket never reports anything, as when WhatsApp cannot be reached. "qr-flood":
// it reports 2,000 QR codes at once, the last "2@final,qr", and then waits. "garbage": 5,000 lines
// that are no records on its output and 5,000 on its error stream, then the QR code
// "2@after,garbage".
const path = require('path');
const { EventEmitter } = require('events');

const [sidecarDir, scene] = process.argv.slice(2);
const real = require(path.join(sidecarDir, 'node_modules/@whiskeysockets/baileys'));
const { runSidecar } = require(path.join(sidecarDir, 'sidecar'));

function makeWASocket() {
  const ev = new EventEmitter();
  if (scene === 'qr-flood') {
    setImmediate(() => {
      for (let index = 0; index < 1999; index += 1) ev.emit('connection.update', { qr: `2@flood,${index}` });
      ev.emit('connection.update', { qr: '2@final,qr' });
    });
  }
  if (scene === 'garbage') {
    setImmediate(() => {
      const line = `garbage ${'x'.repeat(200)}\n`;
      for (let index = 0; index < 5000; index += 1) {
        process.stdout.write(line);
        process.stderr.write(line);
      }
      ev.emit('connection.update', { qr: '2@after,garbage' });
    });
  }
  return { ev, async sendMessage() { throw new Error('not connected'); }, async logout() {}, end() {} };
}

runSidecar({ ...real, makeWASocket }, process.stdin, process.stdout);
