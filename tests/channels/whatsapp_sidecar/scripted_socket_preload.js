'use strict';
// Loaded into the real sidecar with `node --require`: the library's socket becomes one that asks
// for a scan of one QR code and then waits, as a phone that has not scanned yet would leave it.

const kQrCode = '2@scripted,pairing';

function makeWASocket() {
  const { EventEmitter } = require('events');
  const ev = new EventEmitter();
  setImmediate(() => {
    ev.emit('connection.update', { connection: 'connecting' });
    ev.emit('connection.update', { qr: kQrCode });
  });
  return {
    ev,
    async sendMessage() {
      throw new Error('not paired');
    },
    async logout() {},
    end() {},
  };
}

require('./use_scripted_socket')(makeWASocket);
