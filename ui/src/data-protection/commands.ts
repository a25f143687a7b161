// The backend's Data Protection commands and the records they answer.
import type { ManagedServiceSnapshot } from '../models/managed-service-rows';

export const DATA_PROTECTION_SERVICE_ID = 'data-protection';

/** A replaced span; `start` and `end` count UTF-8 bytes of the submitted text. */
export interface DataProtectionSpan {
  start: number;
  end: number;
  label: string;
}

export interface DataProtectionRedactionResult {
  redacted_text: string;
  changed: boolean;
  spans: DataProtectionSpan[];
  model: { id: string; variant: string };
}

export interface DataProtectionStatus {
  ready: boolean;
  service: ManagedServiceSnapshot;
}

declare module '../lib/commands' {
  interface BackendCommands {
    data_protection_status: { args: NoArgs; result: DataProtectionStatus };
    data_protection_redact_text: { args: { text: string }; result: DataProtectionRedactionResult };
  }
}
