// Secrets the interface keeps in the desktop keychain through the backend.
import { invoke } from '../lib/backend';

export type SecretArea = 'providers' | 'channels' | 'web' | 'remote';

export function saveSecret(area: SecretArea, name: string, secret: string): Promise<void> {
  return invoke('secret_save', { area, name, secret });
}

/** The stored text, or null when there is none. */
export async function loadSecret(area: SecretArea, name: string): Promise<string | null> {
  return (await invoke('secret_load', { area, name })) ?? null;
}

/** Saves a non-empty secret; an empty one deletes the entry. */
export function storeSecret(area: SecretArea, name: string, secret: string): Promise<void> {
  return secret === '' ? deleteSecret(area, name) : saveSecret(area, name, secret);
}

export function deleteSecret(area: SecretArea, name: string): Promise<void> {
  return invoke('secret_delete', { area, name });
}

/** Where an older version kept a secret in plain form. */
export interface LegacySecretPlace {
  read(): Promise<string | null | undefined>;
  clear(): Promise<void>;
}

/**
 * Loads a secret; a value still found in its old plain place is moved to the keychain first
 * (saved, then removed from the plain place) and returned.
 */
export async function loadSecretMovingLegacy(
  area: SecretArea,
  name: string,
  legacy: LegacySecretPlace,
): Promise<string | null> {
  const plain = await legacy.read();
  if (plain) {
    await saveSecret(area, name, plain);
    await legacy.clear();
    return plain;
  }
  return loadSecret(area, name);
}

/** How a key is shown: its first 4 characters and "****", plus the last 4 when longer than 8. */
export function maskSecret(secret: string): string {
  const trimmed = secret.trim();
  if (trimmed === '') return '';
  if (trimmed.length <= 8) return `${trimmed.slice(0, 4)}****`;
  return `${trimmed.slice(0, 4)}****${trimmed.slice(-4)}`;
}

interface SecretPlace {
  area: SecretArea;
  name: string;
}

declare module '../lib/commands' {
  interface BackendCommands {
    secret_save: { args: SecretPlace & { secret: string }; result: void };
    secret_load: { args: SecretPlace; result: string | null };
    secret_delete: { args: SecretPlace; result: void };
  }
}
