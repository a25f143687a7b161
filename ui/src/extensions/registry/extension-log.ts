// An extension's log and activity records, one settings key each under the extension's prefix.
import { getSetting, listSettingKeys } from '../../data/settings';
import { isObject } from '../manifest/issues';
import { extensionDataPrefixes } from './extension-data';

export interface ExtensionLogEntry {
  at: string;
  level: 'info' | 'warn' | 'error';
  message: string;
}

export type LogArea = 'logs' | 'activity';

function isEntry(value: unknown): value is ExtensionLogEntry {
  return isObject(value) && typeof value.at === 'string' && typeof value.message === 'string';
}

/** The newest `limit` entries of one area, newest first. */
export async function readExtensionLog(id: string, area: LogArea, limit = 50): Promise<ExtensionLogEntry[]> {
  const prefix = extensionDataPrefixes(id).find((candidate) => candidate.startsWith(`extensions.${area}.`))!;
  const entries: ExtensionLogEntry[] = [];
  for (const key of await listSettingKeys(prefix)) {
    const value = await getSetting(key);
    if (isEntry(value)) entries.push(value);
  }
  return entries.sort((a, b) => b.at.localeCompare(a.at)).slice(0, limit);
}
