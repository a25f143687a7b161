'use strict';
// One side of a Signal exchange whose auth state the backend keeps, run in place of the
// sidecar: node signal_peer.js <sidecar folder> <step> [input JSON]. On "start" it does its step
// and reports the result as the text of a message from "peer@s.whatsapp.net".
//   bundle:  makes pre-key 7 and reports the device's pre-key bundle;
//   encrypt: {to, bundle?, text} starts a session from the bundle when given, reports the sealed text;
//   decrypt: {from, type, ciphertext} reports the opened text;
//   fill_creds: gives every credential a value of a paired device, saves and reports them;
//   creds: reports the credentials as they load;
//   app_state: {clear} sets an app-state key and version, or with clear sets both to null, and
//     reports what the keys read back.
const path = require('path');

const [sidecarDir, step, input] = process.argv.slice(2);
const library = require(path.join(sidecarDir, 'node_modules/@whiskeysockets/baileys'));
const { openLines } = require(path.join(sidecarDir, 'lines'));
const { storeBackedAuth } = require(path.join(sidecarDir, 'auth_state'));
const { makeLibSignalRepository } = require(
  path.join(sidecarDir, 'node_modules/@whiskeysockets/baileys/lib/Signal/libsignal'),
);

const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const bytes = (text) => Buffer.from(text, 'base64');
const signalKey = (text) => library.generateSignalPubKey(bytes(text));

const lines = openLines(process.stdin, process.stdout, (record) => {
  if (record.type === 'start') run().then(report, (error) => report({ error: String(error?.stack ?? error) }));
  if (record.type === 'stop') process.exit(0);
});
const auth = storeBackedAuth(library, lines.request);

function report(result) {
  lines.write({
    type: 'message', chat: 'peer@s.whatsapp.net', sender: 'peer@s.whatsapp.net',
    from_me: false, id: step, push_name: '', text: JSON.stringify(result),
  });
}

async function run() {
  const creds = await auth.loadCreds();
  const repository = makeLibSignalRepository({ creds, keys: auth.keys });
  const given = input ? JSON.parse(input) : {};
  if (step === 'bundle') {
    const preKey = library.Curve.generateKeyPair();
    await auth.keys.set({ 'pre-key': { 7: preKey } });
    return {
      registrationId: creds.registrationId,
      identityKey: b64(creds.signedIdentityKey.public),
      signedPreKey: {
        keyId: creds.signedPreKey.keyId,
        publicKey: b64(creds.signedPreKey.keyPair.public),
        signature: b64(creds.signedPreKey.signature),
      },
      preKey: { keyId: 7, publicKey: b64(preKey.public) },
    };
  }
  if (step === 'encrypt') {
    if (given.bundle) {
      const { bundle } = given;
      await repository.injectE2ESession({
        jid: given.to,
        session: {
          registrationId: bundle.registrationId,
          identityKey: signalKey(bundle.identityKey),
          signedPreKey: {
            keyId: bundle.signedPreKey.keyId,
            publicKey: signalKey(bundle.signedPreKey.publicKey),
            signature: bytes(bundle.signedPreKey.signature),
          },
          preKey: { keyId: bundle.preKey.keyId, publicKey: signalKey(bundle.preKey.publicKey) },
        },
      });
    }
    const sealed = await repository.encryptMessage({ jid: given.to, data: Buffer.from(given.text) });
    return { type: sealed.type, ciphertext: b64(sealed.ciphertext) };
  }
  if (step === 'decrypt') {
    const opened = await repository.decryptMessage({
      jid: given.from, type: given.type, ciphertext: bytes(given.ciphertext),
    });
    return { text: Buffer.from(opened).toString() };
  }
  if (step === 'fill_creds') {
    const keyId = b64(Buffer.from([0, 0, 0, 7]));
    await auth.keys.set({
      'app-state-sync-key': { [keyId]: { keyData: Buffer.alloc(32, 1), fingerprint: { rawId: 1, currentIndex: 2, deviceIndexes: [0, 3] }, timestamp: 5 } },
    });
    const account = library.proto.ADVSignedDeviceIdentity.decode(library.proto.ADVSignedDeviceIdentity.encode({
      details: Buffer.from('details'), accountSignatureKey: Buffer.alloc(32, 2),
      accountSignature: Buffer.alloc(64, 3), deviceSignature: Buffer.alloc(64, 4),
    }).finish());
    Object.assign(creds, {
      me: { id: '15551234567:5@s.whatsapp.net', lid: '98765432101234:5@lid', name: 'Ada' },
      account,
      signalIdentities: [{ identifier: { name: '98765432101234:5@lid', deviceId: 0 }, identifierKey: Buffer.alloc(33, 5) }],
      myAppStateKeyId: keyId,
      firstUnuploadedPreKeyId: 29,
      nextPreKeyId: 31,
      lastAccountSyncTimestamp: 1700000000,
      platform: 'android',
      processedHistoryMessages: [{ key: { remoteJid: '15550000000@s.whatsapp.net', fromMe: false, id: 'H1' }, messageTimestamp: 1700000001 }],
      accountSyncCounter: 3,
      accountSettings: { unarchiveChats: true, defaultDisappearingMode: { ephemeralExpiration: 604800, ephemeralSettingTimestamp: 1700000002 } },
      registered: true,
      pairingCode: 'ABCD1234',
      lastPropHash: 'props',
      routingInfo: Buffer.from('routing'),
    });
    creds.signedPreKey.timestampS = 1700000003;
    await auth.saveCreds(creds);
    return JSON.parse(JSON.stringify(creds, library.BufferJSON.replacer));
  }
  if (step === 'creds') return JSON.parse(JSON.stringify(creds, library.BufferJSON.replacer));
  if (step === 'app_state') {
    const keyId = b64(Buffer.from('sync-key'));
    const value = (set) => (given.clear ? null : set);
    await auth.keys.set({
      'app-state-sync-key': { [keyId]: value({ keyData: Buffer.alloc(32, 1), fingerprint: { rawId: 1 }, timestamp: 5 }) },
      'app-state-sync-version': { regular: value({ version: 3, hash: Buffer.alloc(128, 6), indexValueMap: {} }) },
    });
    const key = await auth.keys.get('app-state-sync-key', [keyId]);
    const version = await auth.keys.get('app-state-sync-version', ['regular']);
    return { key: Boolean(key[keyId]), version: version.regular?.version ?? null };
  }
  throw new Error(`unknown step ${step}`);
}
