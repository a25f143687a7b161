// This desktop's identity as the client of other computers: one key pair, the private half in the
// keychain, and the install id the relay service knows it by, each made on first use.
import { createId } from '../data/ids';
import { getSetting, setSetting } from '../data/settings';
import { loadSecret, saveSecret } from '../data/secrets';
import { encodeBase64Url } from '../lib/base64';
import { isJsonRecord } from '../lib/json-record';
import { keyPairOf } from './host-wiring';
import { generateKeyPair, type KeyPair } from './secure-session';

export const CLIENT_KEYPAIR_SETTING = 'vesk_tarn_remote_client_keypair';
export const CLIENT_PRIVATE_KEY_SECRET = 'client_private_key';
export const CLIENT_INSTALL_ID_SETTING = 'vesk_tarn_remote_client_install_id';
const INSTALL_ID_LENGTH = 21;

let loading: Promise<KeyPair> | null = null;

export function loadClientIdentity(): Promise<KeyPair> {
  loading ??= (async () => {
    const stored = await getSetting(CLIENT_KEYPAIR_SETTING);
    const publicKey = isJsonRecord(stored) ? stored.publicKey : undefined;
    const own = publicKey ? keyPairOf(publicKey, await loadSecret('remote', CLIENT_PRIVATE_KEY_SECRET)) : null;
    if (own) return own;
    const made = generateKeyPair();
    await saveSecret('remote', CLIENT_PRIVATE_KEY_SECRET, encodeBase64Url(made.privateKey));
    await setSetting(CLIENT_KEYPAIR_SETTING, { publicKey: made.publicKey });
    return made;
  })().catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}

export async function loadClientInstallId(): Promise<string> {
  const stored = await getSetting(CLIENT_INSTALL_ID_SETTING);
  if (typeof stored === 'string' && stored.length === INSTALL_ID_LENGTH) return stored;
  const made = createId(INSTALL_ID_LENGTH);
  await setSetting(CLIENT_INSTALL_ID_SETTING, made);
  return made;
}
