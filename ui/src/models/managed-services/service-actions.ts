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

const NOT_INSTALLED_STATES = ['not_installed', 'removed'];

function isInstalled(service: ManagedServiceSnapshot): boolean {
  return !NOT_INSTALLED_STATES.includes(service.install_state);
}

/**
 * The actions whose capability flag is set, in a fixed order; a service that is not installed
 * only offers its install.
 */
export function offeredActions(service: ManagedServiceSnapshot) {
  const flags = (service.capabilities ?? {}) as Record<string, unknown>;
  return ACTIONS.filter(
    ({ action }) => flags[action] === true && (isInstalled(service) || action === 'update'),
  );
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

export const STATUS_SEPARATOR = ' · ';

/** The words of a service's status line; one that is not installed neither runs nor has health. */
export function statusWords(service: ManagedServiceSnapshot) {
  const install = { field: 'install', word: stateWord(service.install_state) };
  if (!isInstalled(service)) return [install];
  return [
    install,
    { field: 'runtime', word: stateWord(service.runtime_state) },
    { field: 'health', word: stateWord(service.health_state) },
  ];
}

/** The service whose index the chat search lives in; its row also rebuilds that search. */
export const SEMANTIC_SEARCH_SERVICE = 'semantic-search';

export function chatSearchRebuiltText(indexedMessages: number): string {
  return `Chat search rebuilt: ${indexedMessages} message${indexedMessages === 1 ? '' : 's'} indexed.`;
}
