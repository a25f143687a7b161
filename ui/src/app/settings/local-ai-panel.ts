// What the local AI panel shows of the managed runtime, worked out apart from the component.
import type { ManagedServiceSnapshot } from '../../models/managed-service-rows';
import type { LocalAiProgress } from '../../models/local-runtime/local-ai-commands';

export const LLAMACPP_SERVICE_ID = 'local-ai-llamacpp';

export type RuntimeAction = 'install' | 'start' | 'stop' | 'restart';

/** The runtime's state in words: not installed, stopped, running, or the outside conflict. */
export function runtimeStateText(snapshot: ManagedServiceSnapshot | null): string {
  if (!snapshot) return 'Checking…';
  if (snapshot.install_state !== 'installed') return 'Not installed';
  if (snapshot.runtime_state === 'running') return 'Running';
  if (snapshot.runtime_state === 'error') return snapshot.last_error ?? 'Error';
  return 'Stopped';
}

/** The buttons that make sense in this state. */
export function availableActions(snapshot: ManagedServiceSnapshot | null): RuntimeAction[] {
  if (!snapshot) return [];
  if (snapshot.install_state !== 'installed') return ['install'];
  return snapshot.runtime_state === 'running' ? ['restart', 'stop'] : ['start'];
}

/** An install event of this runtime as a percentage and its message; others are ignored. */
export function installProgress(
  event: LocalAiProgress,
): { percent: number; message: string } | null {
  if (event.service_id !== LLAMACPP_SERVICE_ID) return null;
  const fraction = Math.min(1, Math.max(0, Number.isFinite(event.progress) ? event.progress : 0));
  return { percent: Math.round(fraction * 100), message: event.message };
}

/** A model's size for the list: megabytes below a gigabyte, gigabytes with one decimal above. */
export function modelSizeText(bytes: number | null): string {
  if (bytes === null) return 'size unknown';
  const gigabytes = bytes / 1024 ** 3;
  return gigabytes >= 1 ? `${gigabytes.toFixed(1)} GB` : `${Math.max(1, Math.round(bytes / 1024 ** 2))} MB`;
}
