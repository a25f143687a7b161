// The seam through which the runtime starts, stops and calls extensions. Until a runtime is set,
// nothing of a package runs.
import type { ExtensionRecord } from './records';

export interface ExtensionRuntimeHost {
  /** Called after every registry change, with the records as they now are. */
  sync(records: readonly ExtensionRecord[]): Promise<void>;
  /** Stops the extension's runtime and forgets what it ran. */
  stop(id: string, reason: string): Promise<void>;
  /** Runs a command of the extension, starting its runtime first when it can run. */
  runCommand(id: string, command: string, args: unknown[]): Promise<unknown>;
  /** Calls one of the runtime object's hooks (`onTriggerCheck`, …) within `timeoutMs`. */
  runHook(id: string, name: string, event: unknown, timeoutMs: number): Promise<unknown>;
  /** Publishes an application event to the extensions that may hear it. */
  publish(type: string, data: unknown): void;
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

/** Publishes an application event once the runtime is set; before that nothing listens. */
export function publishExtensionEvent(type: string, data: unknown): void {
  host?.publish(type, data);
}

/** The runtime host when one is set: task actions and trigger checks run through it. */
export function extensionRuntimeHost(): ExtensionRuntimeHost | null {
  return host;
}
