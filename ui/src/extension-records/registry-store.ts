// The registry setting: every installed extension's record, sorted by manifest name.
import { SETTING_CHANGED_EVENT, type SettingChangedDetail, getSetting, setSetting } from '../data/settings';
import { isObject } from './manifest/issues';
import { validateManifest } from './manifest/validate-manifest';
import { type ExtensionRecord, pendingGrant } from './records';

export const REGISTRY_SETTING = 'extensions.registry.v1';
export const EXTENSIONS_CHANGED_EVENT = 'vesktarn:extensions-changed';

interface StoredRegistry {
  version: 1;
  extensions: ExtensionRecord[];
}

let cached: ExtensionRecord[] | null = null;
let pendingRead: Promise<ExtensionRecord[]> | null = null;
let writing = false;

/** A stored record whose manifest still passes the check; null when it must be dropped. */
export function readStoredRecord(value: unknown): ExtensionRecord | null {
  if (!isObject(value) || !isObject(value.manifest)) return null;
  const checked = validateManifest(value.manifest);
  if (!checked.ok) return null;
  const record = value as unknown as ExtensionRecord;
  const permissions = Array.isArray(value.permissions)
    ? record.permissions
    : checked.value.permissions.map((request) => pendingGrant(request, 'install', record.installedAt));
  return { ...record, id: checked.value.id, manifest: checked.value, permissions };
}

async function readFromStore(): Promise<ExtensionRecord[]> {
  const stored = await getSetting<StoredRegistry>(REGISTRY_SETTING);
  const list = isObject(stored) && Array.isArray(stored.extensions) ? stored.extensions : [];
  return list.map(readStoredRecord).filter((record): record is ExtensionRecord => record !== null);
}

export async function listExtensions(): Promise<ExtensionRecord[]> {
  if (cached) return cached;
  pendingRead ??= readFromStore().finally(() => {
    pendingRead = null;
  });
  const records = await pendingRead;
  cached ??= records;
  return records;
}

export async function getExtension(id: string): Promise<ExtensionRecord | undefined> {
  return (await listExtensions()).find((record) => record.id === id);
}

export async function writeExtensions(records: readonly ExtensionRecord[]): Promise<void> {
  const sorted = [...records].sort((a, b) => a.manifest.name.localeCompare(b.manifest.name));
  writing = true;
  try {
    await setSetting(REGISTRY_SETTING, { version: 1, extensions: sorted } satisfies StoredRegistry);
  } finally {
    writing = false;
  }
  cached = sorted;
  window.dispatchEvent(new CustomEvent(EXTENSIONS_CHANGED_EVENT));
}

let updates: Promise<unknown> = Promise.resolve();

/**
 * Replaces one record (or adds it, or removes it for null) through `change`, which sees the
 * current one. Updates run one after another, so none is lost to another made meanwhile.
 */
export function updateExtension(
  id: string,
  change: (current: ExtensionRecord | undefined) => ExtensionRecord | null,
): Promise<ExtensionRecord | null> {
  const update = updates.then(async () => {
    const records = await listExtensions();
    const next = change(records.find((record) => record.id === id));
    const others = records.filter((record) => record.id !== id);
    await writeExtensions(next ? [...others, next] : others);
    return next;
  });
  updates = update.catch(() => undefined);
  return update;
}

// Another writer's change of the setting drops the cached copy.
if (typeof window !== 'undefined') {
  window.addEventListener(SETTING_CHANGED_EVENT, (event) => {
    const detail = (event as CustomEvent<SettingChangedDetail>).detail;
    if (detail.key === REGISTRY_SETTING && !writing) cached = null;
  });
}
