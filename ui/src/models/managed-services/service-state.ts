// What the agent dialog reads of the managed services an agent's switches depend on.
import { getAppDb } from '../../data/app-db';
import { invoke } from '../../lib/backend';

export const VUVAVIZ_SERVICE_ID = 'vuvaviz';
export const DATA_PROTECTION_SERVICE_ID = 'data-protection';

export const DATA_PROTECTION_UNAVAILABLE =
  'Configure Data Protection in Settings > Managed Services first.';

export interface ManagedServiceState {
  install_state: string;
  runtime_state: string;
  health_state: string;
  last_error: string | null;
}

/** The stored state of a managed service; null when there is none. */
export async function readManagedService(id: string): Promise<ManagedServiceState | null> {
  const db = await getAppDb();
  const rows = await db.select<ManagedServiceState & Record<string, unknown>>(
    `SELECT install_state, runtime_state, health_state, last_error FROM managed_services
     WHERE id = $1`,
    [id],
  );
  return rows[0] ?? null;
}

/** Data Protection as the backend finds its model now; no row of `managed_services` records it. */
export async function readDataProtectionService(): Promise<ManagedServiceState> {
  return invoke('get_managed_service_snapshot', { serviceId: DATA_PROTECTION_SERVICE_ID });
}

/** Why Data Protection cannot be switched on for an agent, or null. */
export function dataProtectionProblem(service: ManagedServiceState | null): string | null {
  return service?.install_state === 'installed' ? null : DATA_PROTECTION_UNAVAILABLE;
}
