// What the runtime host decides from a record alone: why an activation happens and why a running
// runtime has to stop.
import { type ExtensionRecord, canRun, runtimeKey } from '../../extension-records/records';

export type ActivationReason = 'install' | 'update' | 'startup';

export function activationReason(record: ExtensionRecord): ActivationReason {
  if (!record.lastActivatedAt) return 'install';
  const packageChanged =
    record.lastActivatedPackageUpdatedAt !== undefined && record.packageUpdatedAt > record.lastActivatedPackageUpdatedAt;
  if (record.lastActivatedVersion !== record.manifest.version || packageChanged) return 'update';
  return 'startup';
}

/** A running runtime started for `running` (null when it keeps running) once the record is `current`. */
export function stopReason(running: ExtensionRecord, current: ExtensionRecord | undefined): string | null {
  if (!current) return 'Extension was removed.';
  if (!current.enabled) return 'Extension was disabled.';
  if (!canRun(current)) return 'Extension permissions changed.';
  if (runtimeKey(current) === runtimeKey(running)) return null;
  const updated =
    current.packageUpdatedAt !== running.packageUpdatedAt ||
    current.manifest.version !== running.manifest.version ||
    current.manifest.entry !== running.manifest.entry;
  return updated ? 'Extension was updated.' : 'Extension permissions changed.';
}
