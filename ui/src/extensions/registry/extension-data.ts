// Everything an extension stores besides its record and package: saved settings, storage areas,
// activity, logs and file-access grants in settings, semantic collections and keychain secrets.
import { deleteSetting, listSettingKeys } from '../../data/settings';
import { invokeOptional } from '../../lib/optional-command';
import '../commands';
import { activityKey, closeLogs, logKey } from '../runtime/extension-log';

export function extensionSettingsKey(id: string): string {
  return `extensions.settings.v1.${id}`;
}

/** The prefixes of the settings keys that hold one extension's records, one key per record. */
function extensionDataPrefixes(id: string): string[] {
  const encoded = encodeURIComponent(id);
  return ['storage', 'file-access'].map((area) => `extensions.${area}.v1.${encoded}:`);
}

async function deleteKeysWithPrefix(prefix: string): Promise<void> {
  for (const key of await listSettingKeys(prefix)) await deleteSetting(key);
}

/** Forgets the files and folders the user let the extension reach. */
export async function clearFileAccessGrants(id: string): Promise<void> {
  await deleteKeysWithPrefix(`extensions.file-access.v1.${encodeURIComponent(id)}:`);
}

export async function deleteExtensionData(id: string): Promise<void> {
  await closeLogs(id);
  await deleteSetting(extensionSettingsKey(id));
  await deleteSetting(activityKey(id));
  await deleteSetting(logKey(id));
  for (const prefix of extensionDataPrefixes(id)) await deleteKeysWithPrefix(prefix);
  await invokeOptional('extension_semantic_search_delete_extension', { extensionId: id });
  // Without the secrets commands nothing can have been saved in the keychain.
  await invokeOptional('extension_delete_secrets', { extensionId: id });
}
