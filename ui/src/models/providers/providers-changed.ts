// Providers changed outside the window (an outside MCP client configuring one) show at once.
import { useBackendEvent } from '../../lib/use-backend-event';
import { useProvidersStore } from './providers-store';

export const PROVIDERS_CHANGED_EVENT = 'mcp-server:providers-changed';

function reloadProviders() {
  useProvidersStore
    .getState()
    .loadProviders()
    .catch((error: unknown) => console.error('[providers] failed to reload providers', error));
}

/** While mounted, reloads the providers whenever the backend reports a change. */
export function useProvidersChangedReload(): void {
  useBackendEvent(PROVIDERS_CHANGED_EVENT, reloadProviders, 'providers');
}
