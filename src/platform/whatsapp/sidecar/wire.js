'use strict';
// Between the library's auth values and the store's records: bytes travel as base64 text.

const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const bytesOf = (text) => Buffer.from(text, 'base64');
const pairOut = (pair) => ({ private: b64(pair.private), public: b64(pair.public) });
const pairIn = (pair) => ({ private: bytesOf(pair.private), public: bytesOf(pair.public) });

// What the record's own fields carry; every other credential travels in `library`.
const RECORDED = new Set([
  'registrationId', 'noiseKey', 'signedIdentityKey', 'signedPreKey', 'advSecretKey', 'me', 'account',
  'nextPreKeyId', 'lastPropHash', 'routingInfo', 'myAppStateKeyId',
]);

function libraryOut(creds, BufferJSON) {
  const rest = Object.fromEntries(Object.entries(creds).filter(([key]) => !RECORDED.has(key)));
  if (creds.signedPreKey.timestampS !== undefined) rest.signedPreKeyTimestampS = creds.signedPreKey.timestampS;
  return JSON.parse(JSON.stringify(rest, BufferJSON.replacer));
}

function credsOut(creds, { proto, BufferJSON }) {
  return {
    registration_id: creds.registrationId,
    noise_key: pairOut(creds.noiseKey),
    identity_key: pairOut(creds.signedIdentityKey),
    signed_prekey: pairOut(creds.signedPreKey.keyPair),
    signed_prekey_id: creds.signedPreKey.keyId,
    signed_prekey_signature: b64(creds.signedPreKey.signature),
    adv_secret: creds.advSecretKey,
    me_id: creds.me?.id ?? null,
    me_lid: creds.me?.lid ?? null,
    me_name: creds.me?.name ?? '',
    account: creds.account ? b64(proto.ADVSignedDeviceIdentity.encode(creds.account).finish()) : null,
    next_prekey_id: creds.nextPreKeyId,
    props_hash: creds.lastPropHash ?? null,
    routing_info: creds.routingInfo ? b64(creds.routingInfo) : null,
    app_state_key_id: creds.myAppStateKeyId ?? null,
    library: libraryOut(creds, BufferJSON),
  };
}

// Credentials stored before the library's record was kept start as a fresh login has them.
function credsIn(record, fresh, { proto, BufferJSON, generateSignalPubKey }) {
  const { signedPreKeyTimestampS, ...library } = record.library
    ? JSON.parse(JSON.stringify(record.library), BufferJSON.reviver)
    : {};
  const creds = {
    ...fresh,
    ...library,
    registrationId: record.registration_id,
    noiseKey: pairIn(record.noise_key),
    signedIdentityKey: pairIn(record.identity_key),
    signedPreKey: {
      keyPair: pairIn(record.signed_prekey),
      keyId: record.signed_prekey_id,
      signature: bytesOf(record.signed_prekey_signature),
      ...(signedPreKeyTimestampS === undefined ? {} : { timestampS: signedPreKeyTimestampS }),
    },
    advSecretKey: record.adv_secret,
    nextPreKeyId: record.next_prekey_id,
    firstUnuploadedPreKeyId: library.firstUnuploadedPreKeyId ?? record.next_prekey_id,
    lastPropHash: record.props_hash ?? undefined,
    routingInfo: record.routing_info ? bytesOf(record.routing_info) : undefined,
    myAppStateKeyId: record.app_state_key_id ?? undefined,
  };
  if (record.me_id) {
    creds.me = { id: record.me_id, lid: record.me_lid ?? undefined, name: record.me_name || undefined };
  }
  if (record.account) {
    creds.account = proto.ADVSignedDeviceIdentity.decode(bytesOf(record.account));
    creds.registered = library.registered ?? true;
    const name = creds.me?.lid || creds.me?.id;
    if (name && !library.signalIdentities) {
      creds.signalIdentities = [
        { identifier: { name, deviceId: 0 }, identifierKey: generateSignalPubKey(creds.account.accountSignatureKey) },
      ];
    }
  }
  return creds;
}

// Session and sender-key records are whatever the Signal library serialises them to: kept as
// their JSON text, with binary parts marked the library's way.
const recordOf = (BufferJSON) => ({
  out: (record) => b64(Buffer.from(JSON.stringify(record, BufferJSON.replacer))),
  in: (text) => JSON.parse(bytesOf(text).toString('utf8'), BufferJSON.reviver),
});

const converters = ({ proto, BufferJSON }) => ({
  'pre-key': {
    out: (pair) => b64(Buffer.concat([Buffer.from(pair.private), Buffer.from(pair.public)])),
    in: (text) => {
      const bytes = bytesOf(text);
      return { private: bytes.subarray(0, 32), public: bytes.subarray(32) };
    },
  },
  session: recordOf(BufferJSON),
  'sender-key': recordOf(BufferJSON),
  'sender-key-memory': {
    out: (members) => Object.keys(members).filter((jid) => members[jid]),
    in: (jids) => Object.fromEntries(jids.map((jid) => [jid, true])),
  },
  'app-state-sync-key': {
    out: (key) => ({
      key_data: b64(key.keyData ?? []),
      fingerprint: b64(proto.Message.AppStateSyncKeyFingerprint.encode(key.fingerprint ?? {}).finish()),
      timestamp: Number(key.timestamp ?? 0),
    }),
    in: (key) => ({
      keyData: bytesOf(key.key_data),
      fingerprint: proto.Message.AppStateSyncKeyFingerprint.decode(bytesOf(key.fingerprint)),
      timestamp: key.timestamp,
    }),
  },
  'app-state-sync-version': {
    out: (state) => ({
      version: state.version,
      hash: b64(state.hash),
      index_value_map: Object.fromEntries(
        Object.entries(state.indexValueMap).map(([index, value]) => [index, b64(value.valueMac)]),
      ),
    }),
    in: (state) => ({
      version: state.version,
      hash: bytesOf(state.hash),
      indexValueMap: Object.fromEntries(
        Object.entries(state.index_value_map).map(([index, mac]) => [index, { valueMac: bytesOf(mac) }]),
      ),
    }),
  },
});

module.exports = { credsOut, credsIn, converters };
