'use strict';
// The real sidecar on a stand-in socket: node stand_in_sockets.js <sidecar folder> <scene>.
// "silent": the socket never reports anything, as when WhatsApp cannot be reached. "qr-flood":
// it reports 2,000 QR codes at once, the last "2@final,qr", and then waits. "garbage": 5,000 lines
// that are no records on its output and 5,000 on its error stream, then the QR code
// "2@after,garbage". "stranger-flood": it pairs as 15551234567, opens, and delivers 30 texts of a
// stranger's chat before each of the own chat's texts "own 1" to "own 150".
const path = require('path');
const { EventEmitter } = require('events');

const [sidecarDir, scene] = process.argv.slice(2);
const real = require(path.join(sidecarDir, 'node_modules/@whiskeysockets/baileys'));
const { runSidecar } = require(path.join(sidecarDir, 'sidecar'));

function text(remoteJid, fromMe, id, conversation) {
  return { key: { remoteJid, fromMe, id }, pushName: '', message: { conversation } };
}

function makeWASocket({ auth }) {
  const ev = new EventEmitter();
  if (scene === 'stranger-flood') {
    setImmediate(() => {
      auth.creds.me = { id: '15551234567:5@s.whatsapp.net', lid: '98765432101234:5@lid', name: 'Me' };
      ev.emit('creds.update', { me: auth.creds.me });
      ev.emit('connection.update', { connection: 'open' });
      const messages = [];
      for (let own = 1; own <= 150; own += 1) {
        for (let index = 0; index < 30; index += 1) {
          messages.push(text('15550000000@s.whatsapp.net', false, `S${own}-${index}`, `stranger ${own}-${index}`));
        }
        messages.push(text('15551234567@s.whatsapp.net', true, `O${own}`, `own ${own}`));
      }
      ev.emit('messages.upsert', { type: 'notify', messages });
    });
  }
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
