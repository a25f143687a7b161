// An extension's own settings: the saved values over the defaults of its settings schema.
import type { ExtensionRecord } from '../../../extension-records/records';
import { extensionSettingsKey } from '../../registry/extension-data';
import { invalidArgument, type JsonObject } from '../../../extension-records/errors';
import type { SettingsAccess } from '../host-context';
import { isJsonValue, isPlainObject } from '../../../extension-records/json-values';

/** The schema of the extension's first settings contribution, or null without one. */
export function settingsSchema(record: ExtensionRecord): JsonObject | null {
  const schema = record.manifest.contributes.settings[0]?.schema;
  return isPlainObject(schema) ? schema : null;
}

function schemaDefaults(record: ExtensionRecord): JsonObject {
  const properties = settingsSchema(record)?.properties;
  if (!isPlainObject(properties)) return {};
  return Object.fromEntries(
    Object.entries(properties).flatMap(([key, field]) =>
      isPlainObject(field) && field.default !== undefined ? [[key, field.default]] : [],
    ),
  );
}

function checkedObject(value: unknown): JsonObject {
  if (!isPlainObject(value) || !isJsonValue(value)) throw invalidArgument('Extension settings must be a JSON object.');
  return value;
}

async function saved(settings: SettingsAccess, record: ExtensionRecord): Promise<JsonObject> {
  const stored = await settings.get<JsonObject>(extensionSettingsKey(record.id));
  return isPlainObject(stored) ? stored : {};
}

export async function readExtensionSettings(settings: SettingsAccess, record: ExtensionRecord): Promise<JsonObject> {
  return { ...schemaDefaults(record), ...(await saved(settings, record)) };
}

export async function replaceExtensionSettings(settings: SettingsAccess, record: ExtensionRecord, value: unknown): Promise<JsonObject> {
  await settings.set(extensionSettingsKey(record.id), checkedObject(value));
  return readExtensionSettings(settings, record);
}

export async function patchExtensionSettings(settings: SettingsAccess, record: ExtensionRecord, patch: unknown): Promise<JsonObject> {
  const merged = { ...(await saved(settings, record)), ...checkedObject(patch) };
  await settings.set(extensionSettingsKey(record.id), merged);
  return readExtensionSettings(settings, record);
}
