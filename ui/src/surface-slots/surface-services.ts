import type { ExtensionRecord } from '../extension-records/records';

/** The window's surface slots, as the calling extension reaches them. */
export interface SurfaceServices {
  open(kind: string, record: ExtensionRecord, request: unknown): Promise<unknown>;
  update(kind: string, record: ExtensionRecord, update: unknown): unknown;
  close(kind: string, record: ExtensionRecord, close: unknown): unknown;
}
