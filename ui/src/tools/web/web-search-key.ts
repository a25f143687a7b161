// Where the hosted web search key lives in the keychain.
import { deleteSecret, loadSecret, saveSecret } from '../../data/secrets';

const AREA = 'web';
const NAME = 'jina_api_key';

/** The key, trimmed; empty when none is saved. */
export async function loadWebSearchKey(): Promise<string> {
  return ((await loadSecret(AREA, NAME)) ?? '').trim();
}

export function saveWebSearchKey(key: string): Promise<void> {
  return saveSecret(AREA, NAME, key.trim());
}

export function removeWebSearchKey(): Promise<void> {
  return deleteSecret(AREA, NAME);
}
