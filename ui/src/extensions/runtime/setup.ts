// Starts the extensions that can run, keeps their runtimes in step with the registry and hands
// them the application's events.
import { setExtensionRuntimeHost, syncRuntimes } from '../registry/lifecycle-hooks';
import { readPackage } from '../registry/package-store';
import { listExtensions } from '../registry/registry-store';
import { appSettings } from './app-settings';
import { ExtensionEventBuffer } from './event-buffer';
import { ExtensionRuntimeManager } from './runtime-manager';
import { windowHostContext } from './window-context';
import { startTriggerPolling } from '../../triggers/window-triggers';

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
}
