// An extension's secrets, kept by the backend in the system keychain as one map per extension.
// The host always names the calling extension, so no call reaches another extension's secrets.
import { invalidArgument } from '../../../extension-records/errors';
import type { SecretVault } from '../host-context';
import { checkStorageKey } from './storage';

export async function secretValue(vault: SecretVault, key: unknown): Promise<string | null> {
  return (await vault.load())[checkStorageKey(key)] ?? null;
}

export async function secretKeys(vault: SecretVault): Promise<string[]> {
  return Object.keys(await vault.load()).sort();
}

export async function setSecret(vault: SecretVault, key: unknown, value: unknown): Promise<void> {
  const checked = checkStorageKey(key);
  if (typeof value !== 'string' || value === '') throw invalidArgument('Secret values must be non-empty strings.', { key: checked });
  await vault.save({ ...(await vault.load()), [checked]: value });
}

export async function removeSecret(vault: SecretVault, key: unknown): Promise<void> {
  const checked = checkStorageKey(key);
  const { [checked]: _removed, ...rest } = await vault.load();
  await vault.save(rest);
}
