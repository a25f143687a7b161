import type { ExtensionRecord } from '../extension-records/records';
import type { TriggerOption, TriggerOptionsRequest } from './options';

/** The connected-app trigger intake, as the calling extension reaches it. */
export interface TriggerServices {
  /** Adds a checked provider entry; the answer removes it again. */
  registerProvider(record: ExtensionRecord, provider: unknown): () => void;
  emit(record: ExtensionRecord, event: unknown): Promise<{ accepted: boolean; code?: string }>;
  setHealth(record: ExtensionRecord, update: unknown): Promise<void>;
  listSubscriptions(record: ExtensionRecord): Promise<unknown[]>;
  /** The window's option resolver for the settings fields of the extension's own triggers. */
  resolveOptions?(record: ExtensionRecord, request: TriggerOptionsRequest): Promise<{ options: TriggerOption[] }>;
}
