// Starts the extensions that can run, keeps their runtimes in step with the registry and hands
// them the application's events.
import { setExtensionRuntimeHost, syncRuntimes } from '../registry/lifecycle-hooks';
import { readPackage } from '../registry/package-store';
import { canRun } from '../registry/records';
import { listExtensions } from '../registry/registry-store';
import { appSettings } from './app-settings';
import { ExtensionEventBuffer } from './event-buffer';
import { ExtensionRuntimeManager } from './runtime-manager';
import { windowHostContext } from './window-context';
import type { RegistrationAccess } from './host-context';
import { startTriggerPolling } from '../../triggers/window-triggers';
import { startContributions } from '../contributions/window-contributions';

let manager: ExtensionRuntimeManager | null = null;
let stopPolling: (() => void) | null = null;

const events = new ExtensionEventBuffer((event) => {
  void listExtensions().then((records) => manager?.emitEvent(event, records));
});

export async function startExtensionRuntimes(): Promise<void> {
  manager ??= new ExtensionRuntimeManager({
    context: (id) => ({ ...windowHostContext(id), recentEvents: () => events.recent() }),
    packageFiles: readPackage,
    settings: appSettings,
    publish: (type, data) => events.publish(type, data),
  });
  setExtensionRuntimeHost(manager);
  stopPolling ??= startTriggerPolling((type, data) => events.publish(type, data));
  await syncRuntimes(await listExtensions());
  await startContributions(runExtensionCommand);
}

/** The registrations of the extension's running runtime, if it runs. */
export const runningRegistrations = (extensionId: string): RegistrationAccess | undefined =>
  manager?.instance(extensionId)?.registrations;

const activations = new Map<string, Promise<void>>();

/** Runs a command of an extension, activating its runtime first when it can run but is not running. */
export async function runExtensionCommand(extensionId: string, command: string, args: unknown[]): Promise<unknown> {
  const notActive = () => new Error(`Extension "${extensionId}" is not active.`);
  const record = (await listExtensions()).find((candidate) => candidate.id === extensionId);
  if (!manager || !record || !canRun(record)) throw notActive();
  if (!manager.instance(extensionId)) {
    let activation = activations.get(extensionId);
    if (!activation) {
      activation = syncRuntimes(await listExtensions()).finally(() => activations.delete(extensionId));
      activations.set(extensionId, activation);
    }
    await activation;
  }
  const instance = manager.instance(extensionId);
  if (!instance) throw notActive();
  return instance.run(command, args);
}
