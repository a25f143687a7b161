// Starts the extensions that can run and keeps their runtimes in step with the registry.
import { deleteSetting, getSetting, setSetting } from '../../data/settings';
import { setExtensionRuntimeHost, syncRuntimes } from '../registry/lifecycle-hooks';
import { readPackage } from '../registry/package-store';
import { listExtensions } from '../registry/registry-store';
import { ExtensionRuntimeManager } from './runtime-manager';
import { windowHostContext } from './window-context';

let manager: ExtensionRuntimeManager | null = null;

export async function startExtensionRuntimes(): Promise<void> {
  manager ??= new ExtensionRuntimeManager({
    context: windowHostContext,
    packageFiles: readPackage,
    settings: { get: getSetting, set: setSetting, delete: deleteSetting },
  });
  setExtensionRuntimeHost(manager);
  await syncRuntimes(await listExtensions());
}
