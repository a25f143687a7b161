// Starts the extensions that can run, keeps their runtimes in step with the registry and hands
// them the application's events.
import { setExtensionRuntimeHost, syncRuntimes } from '../../extension-records/lifecycle-hooks';
import { readPackage } from '../registry/package-store';
import { listExtensions, updateExtension } from '../../extension-records/registry-store';
import { appSettings } from './app-settings';
import { ExtensionEventBuffer } from './event-buffer';
import { type ActivationFacts, ExtensionRuntimeManager } from './runtime-manager';
import { windowHostContext } from './window-context';
import { extensionJobs } from './services/jobs';
import type { RegistrationAccess } from './host-context';
import { startTriggerPolling } from '../../tasks';
import { startContributions } from '../contributions/window-contributions';
import { EXTENSION_SETTINGS_CHANGED_EVENT } from '../settings/extension-settings';

let manager: ExtensionRuntimeManager | null = null;
let stopPolling: (() => void) | null = null;

const events = new ExtensionEventBuffer((event) => {
  void listExtensions().then((records) => manager?.emitEvent(event, records));
});

/** The facts merged into the record; a fact given as undefined is removed. */
async function recordActivationFacts(id: string, facts: Partial<ActivationFacts>): Promise<void> {
  await updateExtension(id, (current) => {
    if (!current) return null;
    const next: Record<string, unknown> = { ...current };
    for (const [key, value] of Object.entries(facts)) {
      if (value === undefined) delete next[key];
      else next[key] = value;
    }
    return next as unknown as typeof current;
  });
}

/**
 * Publishes an application event; `data` is read when it is published, which for the coalesced
 * types (`composer.changed`, `messages.changed`) is once at the end of a burst.
 */
export function publishAppEvent(type: string, data: () => unknown): void {
  events.publishChange(type, data);
}

let listening = false;
let starting: Promise<void> | null = null;

/** Starts the platform once: at start-up, or earlier when the user runs an extension's command first. */
export function startExtensionRuntimes(): Promise<void> {
  starting ??= startPlatform().catch((error: unknown) => {
    starting = null;
    throw error;
  });
  return starting;
}

async function startPlatform(): Promise<void> {
  if (!listening && typeof window !== 'undefined') {
    listening = true;
    window.addEventListener(EXTENSION_SETTINGS_CHANGED_EVENT, (event) => {
      events.publish('settings.changed', (event as CustomEvent).detail);
    });
  }
  manager ??= new ExtensionRuntimeManager({
    context: (id) => ({ ...windowHostContext(id), recentEvents: () => events.recent() }),
    packageFiles: readPackage,
    settings: appSettings,
    publish: (type, data) => events.publish(type, data),
    recordActivation: (id, facts) => recordActivationFacts(id, facts),
    cancelJobs: (id, reason) => extensionJobs.cancelRunning(id, reason),
  });
  setExtensionRuntimeHost(manager);
  stopPolling ??= startTriggerPolling((type, data) => events.publish(type, data));
  await syncRuntimes(await listExtensions());
  await startContributions(runExtensionCommand);
}

/** The registrations of the extension's running runtime, if it runs. */
export const runningRegistrations = (extensionId: string): RegistrationAccess | undefined =>
  manager?.instance(extensionId)?.registrations;

/** Runs a command of an extension, activating its runtime first when it can run but is not running. */
export async function runExtensionCommand(extensionId: string, command: string, args: unknown[]): Promise<unknown> {
  await startExtensionRuntimes();
  if (!manager) throw new Error(`Extension "${extensionId}" is not active.`);
  return manager.runCommand(extensionId, command, args);
}
