// The seam through which the runtime starts, stops and calls extensions. Until a runtime is set,
// nothing of a package runs.
import type { ExtensionRecord } from './records';

export interface ExtensionRuntimeHost {
  /** Called after every registry change, with the records as they now are. */
  sync(records: readonly ExtensionRecord[]): Promise<void>;
  /** Stops the extension's runtime and forgets what it ran. */
  stop(id: string, reason: string): Promise<void>;
}

let host: ExtensionRuntimeHost | null = null;

export function setExtensionRuntimeHost(next: ExtensionRuntimeHost | null): void {
  host = next;
}

export async function syncRuntimes(records: readonly ExtensionRecord[]): Promise<void> {
  await host?.sync(records);
}

export async function stopRuntime(id: string, reason: string): Promise<void> {
  await host?.stop(id, reason);
}
