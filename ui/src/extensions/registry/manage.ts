// The user's decisions on an installed extension: permissions, enable and disable, removal.
import { appAssignmentSettings } from '../../models/tasks/app-wiring';
import { readModelAssignments, setModelAssignment } from '../../models/tasks/model-assignments';
import type { ExtensionPermission } from '../../extension-records/manifest/permissions';
import { clearFileAccessGrants, deleteExtensionData } from './extension-data';
import { publishExtensionEvent, stopRuntime, syncRuntimes } from '../../extension-records/lifecycle-hooks';
import { deletePackage, removeOrphanedPackages } from './package-store';
import { type ExtensionRecord, type GrantState, setGrantStates } from '../../extension-records/records';
import { listExtensions, updateExtension } from '../../extension-records/registry-store';
import {
  clearExtensionTriggerProviders,
  pauseExtensionTriggerSubscriptionsForExtension,
  setExtensionTriggerHealth,
} from '../../triggers';

const nowText = () => new Date().toISOString();
const TRIGGER_PAUSED_TEXT = 'This task is paused because its trigger is unavailable.';

function pauseTriggers(id: string): Promise<void> {
  clearExtensionTriggerProviders(id);
  return pauseExtensionTriggerSubscriptionsForExtension(id, { status: 'paused', checkedAt: nowText(), message: TRIGGER_PAUSED_TEXT });
}

async function changed(record: ExtensionRecord | null): Promise<ExtensionRecord | null> {
  await syncRuntimes(await listExtensions());
  return record;
}

/** The changed grants as the `permissions.changed` event tells them, sorted by permission. */
export function permissionChanges(previous: ExtensionRecord, next: ExtensionRecord, ids: readonly ExtensionPermission[]) {
  return {
    extensionId: next.id,
    permissions: next.permissions
      .filter((grant) => ids.includes(grant.id))
      .map((grant) => ({
        id: grant.id,
        previousState: previous.permissions.find((old) => old.id === grant.id)?.state ?? null,
        state: grant.state,
        source: grant.source,
        required: grant.required,
      }))
      .sort((a, b) => a.id.localeCompare(b.id)),
  };
}

export async function setPermissionStates(
  id: string,
  permissions: readonly ExtensionPermission[],
  state: GrantState,
): Promise<ExtensionRecord | null> {
  const now = nowText();
  let previous: ExtensionRecord | undefined;
  const record = await updateExtension(id, (current) => {
    previous = current;
    return current ? { ...current, permissions: setGrantStates(current.permissions, permissions, state, now), updatedAt: now } : null;
  });
  if (record && previous) publishExtensionEvent('permissions.changed', permissionChanges(previous, record, permissions));
  if (state !== 'granted' && permissions.includes('files.read')) await clearFileAccessGrants(id);
  if (state !== 'granted' && record) {
    await setExtensionTriggerHealth(
      { extensionId: id },
      { status: 'needs_setup', checkedAt: now, message: `${record.manifest.name} access needs review.` },
    );
  }
  return changed(record);
}

export async function setExtensionEnabled(id: string, enabled: boolean): Promise<ExtensionRecord | null> {
  const now = nowText();
  const record = await updateExtension(id, (current) => (current ? { ...current, enabled, updatedAt: now } : null));
  if (record) publishExtensionEvent('extension.enabled.changed', { extensionId: id, enabled });
  if (!enabled) {
    await stopRuntime(id, 'Extension was disabled.');
    await clearFileAccessGrants(id);
    await pauseTriggers(id);
  }
  return changed(record);
}

/** Clears the model assignments the extension declared. */
async function clearModelAssignments(id: string): Promise<void> {
  const assignments = await readModelAssignments(appAssignmentSettings);
  for (const assignmentId of Object.keys(assignments)) {
    if (assignmentId.startsWith(`extension:${id}.`)) await setModelAssignment(appAssignmentSettings, assignmentId, null);
  }
}

export async function removeExtension(id: string): Promise<void> {
  const removed = (await listExtensions()).find((record) => record.id === id);
  await stopRuntime(id, 'Extension was removed.');
  await clearModelAssignments(id).catch((error: unknown) => console.warn('[extensions] failed to clear model assignments', error));
  await deletePackage(id);
  await deleteExtensionData(id);
  await pauseTriggers(id);
  await updateExtension(id, () => null);
  if (removed) publishExtensionEvent('extension.removed', { extensionId: id, name: removed.manifest.name, version: removed.manifest.version });
  const records = await listExtensions();
  await removeOrphanedPackages(new Set(records.map((record) => record.id)));
  await syncRuntimes(records);
}
