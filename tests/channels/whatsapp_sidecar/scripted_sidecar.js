'use strict';
// The sidecar on a scripted socket in place of the library's: node scripted_sidecar.js <sidecar
// folder>. The socket reports a QR code, opens, and delivers a text, a wrapped text and a
// captioned photo; a sent text comes back as a message from the user's own account; a logout
// closes the connection as logged out. With "phone-logout" after the folder the phone ends the
// link once the messages are in, and the library saves its credentials once more as it goes.
// Everything else is the real library. Before its first record it writes lines the client has to drop.
const path = require('path');
const { EventEmitter } = require('events');

const [sidecarDir, scene] = process.argv.slice(2);
const real = require(path.join(sidecarDir, 'node_modules/@whiskeysockets/baileys'));
const { runSidecar } = require(path.join(sidecarDir, 'sidecar'));

function loggedOutError() {
  return Object.assign(new Error('Connection Failure'), { output: { statusCode: real.DisconnectReason.loggedOut } });
}

function makeWASocket({ auth }) {
  const ev = new EventEmitter();
  const me = '15551234567:5@s.whatsapp.net';
  setImmediate(() => {
    ev.emit('connection.update', { connection: 'connecting' });
    ev.emit('connection.update', { qr: '2@scripted,qr' });
    auth.creds.me = { id: me, lid: '98765432101234:5@lid', name: 'Me' };
    ev.emit('creds.update', { me: auth.creds.me });
    ev.emit('connection.update', { connection: 'open' });
    ev.emit('messages.upsert', {
      type: 'notify',
      messages: [
        { key: { remoteJid: '15550000000@s.whatsapp.net', fromMe: false, id: 'A1' }, pushName: 'Ann', message: { conversation: 'hello there' } },
        { key: { remoteJid: '15550000000@s.whatsapp.net', fromMe: false, id: 'A2' }, pushName: 'Ann', message: { imageMessage: { caption: 'a photo' } } },
        {
          key: { remoteJid: '120363041234567890@g.us', participant: '15550000001@s.whatsapp.net', fromMe: false, id: 'A3' },
          pushName: '',
          message: { ephemeralMessage: { message: { extendedTextMessage: { text: 'wrapped words' } } } },
        },
      ],
    });
    if (scene === 'phone-logout') {
      setTimeout(() => {
        ev.emit('connection.update', { connection: 'close', lastDisconnect: { error: loggedOutError() } });
        ev.emit('creds.update', {});
      }, 200);
    }
  });
  return {
    ev,
    async sendMessage(to, content, options) {
      setImmediate(() => ev.emit('messages.upsert', {
        type: 'notify',
        messages: [{ key: { remoteJid: to, fromMe: true, id: options.messageId }, pushName: 'Me', message: { conversation: content.text } }],
      }));
      return { key: { remoteJid: to, fromMe: true, id: options.messageId } };
    },
    // As the library's: the account is told, then the connection closes as logged out.
    async logout() {
      ev.emit('connection.update', { connection: 'close', lastDisconnect: { error: loggedOutError() } });
    },
    end() {},
  };
}

// Lines the client drops: not JSON, not a record, and one longer than it reads.
process.stdout.write('this is not JSON\n[1,2]\n');
process.stdout.write(`{"type":"qr","code":"${'x'.repeat(17 << 20)}"}\n`);
runSidecar({ ...real, makeWASocket }, process.stdin, process.stdout);
