// Which actions a service offers now, and how its state reads.
import type { ManagedServiceSnapshot } from '../managed-service-rows';
import type { ManagedServiceAction } from './managed-service-commands';

const ACTIONS: { action: Exclude<ManagedServiceAction, 'cancel'>; label: string }[] = [
  { action: 'start', label: 'Start' },
  { action: 'stop', label: 'Stop' },
  { action: 'restart', label: 'Restart' },
  { action: 'update', label: 'Install or update' },
  { action: 'health_check', label: 'Check health' },
  { action: 'remove', label: 'Remove' },
];

/** The actions whose capability flag is set, in a fixed order. */
export function offeredActions(service: ManagedServiceSnapshot) {
  const flags = (service.capabilities ?? {}) as Record<string, unknown>;
  return ACTIONS.filter(({ action }) => flags[action] === true);
}

const WORDS: Record<string, string> = {
  not_installed: 'Not installed',
  installed: 'Installed',
  removed: 'Removed',
  error: 'Error',
  stopped: 'Stopped',
  running: 'Running',
  unknown: 'Unknown',
  healthy: 'Healthy',
  unhealthy: 'Unhealthy',
};

export function stateWord(state: string): string {
  return WORDS[state] ?? state;
}
