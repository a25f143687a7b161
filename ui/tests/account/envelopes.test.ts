// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fromBase64Url, toBase64Url } from '../../src/account/base64url';
import {
  makeDeviceKeyPair,
  unwrapDeviceEnvelope,
  unwrapRecoveryEnvelope,
  wrapForDevice,
  wrapWithRecoveryKey,
} from '../../src/account/envelopes';
import { makeRecoveryKey, makeRootKey, rootKeyFingerprint } from '../../src/account/root-key';

function flipFirstByte(text: string): string {
  const bytes = fromBase64Url(text);
  bytes[0] = (bytes[0] ?? 0) ^ 0x01;
  return toBase64Url(bytes);
}

describe('device envelope', () => {
  it('opens only with the private key of the device it was made for', async () => {
    const rootKey = makeRootKey();
    const device = makeDeviceKeyPair();
    const other = makeDeviceKeyPair();
    const envelope = await wrapForDevice(rootKey, device.publicKey);

    expect(envelope).toMatchObject({ version: 1, algorithm: 'X25519-HKDF-SHA256-AES-GCM' });
    expect(envelope.rootKeyFingerprint).toBe(await rootKeyFingerprint(rootKey));
    expect(JSON.stringify(envelope)).not.toContain(rootKey);
    expect(fromBase64Url(envelope.salt)).toHaveLength(32);
    expect(fromBase64Url(envelope.iv)).toHaveLength(12);
    await expect(unwrapDeviceEnvelope(envelope, device.privateKey, null)).resolves.toBe(rootKey);
    await expect(unwrapDeviceEnvelope(envelope, other.privateKey, null)).rejects.toThrow();
  });

  it.each(['ciphertext', 'iv', 'salt', 'ephemeralPublicKey'] as const)('refuses a tampered %s', async (field) => {
    const device = makeDeviceKeyPair();
    const envelope = await wrapForDevice(makeRootKey(), device.publicKey);
    const tampered = { ...envelope, [field]: flipFirstByte(envelope[field]) };
    await expect(unwrapDeviceEnvelope(tampered, device.privateKey, null)).rejects.toThrow();
  });

  it('refuses a key that is not the one the envelope or the account names', async () => {
    const device = makeDeviceKeyPair();
    const envelope = await wrapForDevice(makeRootKey(), device.publicKey);
    await expect(
      unwrapDeviceEnvelope({ ...envelope, rootKeyFingerprint: 'other' }, device.privateKey, null),
    ).rejects.toThrow('Root key envelope fingerprint does not match the decrypted key.');
    await expect(unwrapDeviceEnvelope(envelope, device.privateKey, 'other')).rejects.toThrow(
      'Root key envelope does not match this sync account.',
    );
  });
});

describe('recovery envelope', () => {
  it('opens with the recovery key and with nothing else', async () => {
    const rootKey = makeRootKey();
    const recoveryKey = makeRecoveryKey('app.vesktarn');
    const envelope = await wrapWithRecoveryKey(rootKey, recoveryKey);

    expect(recoveryKey).toMatch(/^VTR-[A-Za-z0-9_-]{43}$/);
    expect(envelope).toMatchObject({ version: 1, algorithm: 'PBKDF2-SHA256-AES-GCM', iterations: 200000 });
    expect(fromBase64Url(envelope.salt)).toHaveLength(16);
    await expect(unwrapRecoveryEnvelope(envelope, recoveryKey, null)).resolves.toBe(rootKey);
    await expect(unwrapRecoveryEnvelope(envelope, `${recoveryKey}x`, null)).rejects.toThrow();
    await expect(
      unwrapRecoveryEnvelope({ ...envelope, ciphertext: flipFirstByte(envelope.ciphertext) }, recoveryKey, null),
    ).rejects.toThrow();
  });

  it('uses the development prefix for a development build', () => {
    expect(makeRecoveryKey('app.vesktarn.dev')).toMatch(/^VTRD-/);
  });
});
