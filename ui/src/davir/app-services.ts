// Davir bound to the window: the application's model tasks, clock and providers.
import { appProtectedModelTasks } from '../data-protection';
import { useProvidersStore } from '../models/providers/providers-store';
import { getPulseSnapshot, type DavirServices } from './snapshot';

export const appDavirServices: DavirServices = { modelDeps: appProtectedModelTasks, now: () => new Date() };

/** The Davir refresh task's run: a forced refresh with the window's providers. */
export async function refreshPulseFromTask(): Promise<void> {
  await getPulseSnapshot({ providers: useProvidersStore.getState().providers, forceRefresh: true }, appDavirServices);
}
