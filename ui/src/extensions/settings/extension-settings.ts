// Reading and saving an extension's settings from its settings form: ordinary values through the
// store the extension's own `settings` calls use, secret fields in the keychain.
import { invoke } from '../../lib/backend';
import '../commands';
import type { ExtensionRecord } from '../../extension-records/records';
import { appSettings } from '../runtime/app-settings';
import { patchExtensionSettings, readExtensionSettings as readStoredSettings } from '../runtime/services/extension-settings';
import { type SettingsField, type SettingsValues, mergedValues, settingsFields } from './settings-fields';

export const EXTENSION_SETTINGS_CHANGED_EVENT = 'vesktarn:extension-settings-changed';

export async function readExtensionSettings(record: ExtensionRecord): Promise<{ fields: SettingsField[]; values: SettingsValues }> {
  const fields = settingsFields(record.manifest);
  return { fields, values: mergedValues(fields, await readStoredSettings(appSettings, record)) };
}

/** Stores the draft over the saved values; secret fields with a non-empty text go to the keychain. */
export async function saveExtensionSettings(
  record: ExtensionRecord,
  fields: readonly SettingsField[],
  draft: SettingsValues,
  secrets: Record<string, string>,
): Promise<void> {
  const values = mergedValues(fields, draft);
  const filled = Object.fromEntries(Object.entries(secrets).filter(([, text]) => text !== ''));
  if (Object.keys(filled).length > 0) {
    const stored = await invoke('extension_load_secrets', { extensionId: record.id });
    await invoke('extension_save_secrets', { extensionId: record.id, secrets: { ...stored, ...filled } });
  }
  await patchExtensionSettings(appSettings, record, values);
  const keys = [...Object.keys(values), ...Object.keys(filled)];
  window.dispatchEvent(
    new CustomEvent(EXTENSION_SETTINGS_CHANGED_EVENT, { detail: { extensionId: record.id, keys, deleted: [] } }),
  );
}
