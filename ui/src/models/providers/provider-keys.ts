// Provider API keys live in the desktop keychain, one entry per provider id; never in the database
// and never in the log.

import { invoke } from '../../lib/backend';

const AREA = 'providers';

export async function loadProviderKey(providerId: string): Promise<string> {
  return (await invoke<string | null>('secret_load', { area: AREA, name: providerId })) ?? '';
}

/** Stores a non-empty key; an empty one deletes the entry. */
export async function storeProviderKey(providerId: string, key: string): Promise<void> {
  if (key === '') await deleteProviderKey(providerId);
  else await invoke('secret_save', { area: AREA, name: providerId, secret: key });
}

export async function deleteProviderKey(providerId: string): Promise<void> {
  await invoke('secret_delete', { area: AREA, name: providerId });
}
