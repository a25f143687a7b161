// The user's decisions on an installed extension: permissions, enable and disable, removal.
import type { ExtensionPermission } from '../manifest/permissions';
import { deleteExtensionData } from './extension-data';
import { stopRuntime, syncRuntimes } from './lifecycle-hooks';
import { deletePackage, removeOrphanedPackages } from './package-store';
import { type ExtensionRecord, type GrantState, setGrantStates } from './records';
import { listExtensions, updateExtension } from './registry-store';

const nowText = () => new Date().toISOString();

async function changed(record: ExtensionRecord | null): Promise<ExtensionRecord | null> {
  await syncRuntimes(await listExtensions());
  return record;
}

export async function setPermissionStates(
  id: string,
  permissions: readonly ExtensionPermission[],
  state: GrantState,
): Promise<ExtensionRecord | null> {
  const now = nowText();
  return changed(
    await updateExtension(id, (current) =>
      current ? { ...current, permissions: setGrantStates(current.permissions, permissions, state, now), updatedAt: now } : null,
    ),
  );
}

export async function setExtensionEnabled(id: string, enabled: boolean): Promise<ExtensionRecord | null> {
  const now = nowText();
  const record = await updateExtension(id, (current) => (current ? { ...current, enabled, updatedAt: now } : null));
  if (!enabled) await stopRuntime(id, 'Extension was disabled.');
  return changed(record);
}

export async function removeExtension(id: string): Promise<void> {
  await stopRuntime(id, 'Extension was removed.');
  await deletePackage(id);
  await deleteExtensionData(id);
  await updateExtension(id, () => null);
  const records = await listExtensions();
  await removeOrphanedPackages(new Set(records.map((record) => record.id)));
  await syncRuntimes(records);
}
