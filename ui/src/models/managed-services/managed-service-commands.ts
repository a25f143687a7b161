// The backend's managed-service commands and their progress event.
import type { ManagedServiceSnapshot } from '../managed-service-rows';

export const MANAGED_SERVICE_PROGRESS_EVENT = 'managed-service:progress';

export type ManagedServiceAction =
  | 'start'
  | 'stop'
  | 'restart'
  | 'remove'
  | 'update'
  | 'health_check'
  | 'cancel';

export interface ManagedServiceProgress {
  service_id: string;
  stage: string;
  message: string;
  progress: number;
}

export interface ManagedServiceControlResult {
  service_id: string;
  action: ManagedServiceAction;
  provider_type: string | null;
  message: string;
  service: ManagedServiceSnapshot;
}

declare module '../../lib/commands' {
  interface BackendCommands {
    list_managed_services: { args: NoArgs; result: ManagedServiceSnapshot[] };
    get_managed_service_snapshot: { args: { serviceId: string }; result: ManagedServiceSnapshot };
    control_managed_service: {
      args: { serviceId: string; action: ManagedServiceAction };
      result: ManagedServiceControlResult;
    };
    /** Refills the chat search from the stored messages, then brings the meaning index up to date. */
    chat_history_reindex: { args: NoArgs; result: { indexedMessages: number } };
  }
}
