'use strict';
// Loaded into the real sidecar with `node --require`: the library's socket pairs at once and then
// delivers one message the user wrote into their own chat, as a phone that scanned the QR code
// would.

const kOwnNumber = '15551234567';

function makeWASocket({ auth }) {
  const { EventEmitter } = require('events');
  const ev = new EventEmitter();
  setImmediate(() => {
    ev.emit('connection.update', { connection: 'connecting' });
    ev.emit('connection.update', { qr: '2@scripted,self-chat' });
    auth.creds.me = { id: `${kOwnNumber}:5@s.whatsapp.net`, lid: '98765432101234:5@lid', name: 'Me' };
    ev.emit('creds.update', { me: auth.creds.me });
    ev.emit('connection.update', { connection: 'open' });
    ev.emit('messages.upsert', {
      type: 'notify',
      messages: [
        {
          key: { remoteJid: `${kOwnNumber}@s.whatsapp.net`, fromMe: true, id: 'SELF1' },
          pushName: 'Me',
          message: { conversation: 'note to self' },
        },
      ],
    });
  });
  return {
    ev,
    async sendMessage(to, content, options) {
      return { key: { remoteJid: to, fromMe: true, id: options.messageId } };
    },
    async logout() {},
    end() {},
  };
}

require('./use_scripted_socket')(makeWASocket);
