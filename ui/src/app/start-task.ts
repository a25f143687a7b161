// One start attempt: open the database, load what the first screen needs, decide the screen.
import { errorMessage, invoke } from '../lib/backend';
import { getAppDb } from '../data/app-db';
import { getSetting, setSetting } from '../data/settings';
import { useSettingsStore } from '../data/settings-store';
import { connectModelsData } from '../models/data-access';
import { loadTestOverrides } from './test-overrides';
import { useProvidersStore } from '../models/providers';
import { useStartupStore } from '../startup';
import { setReloadAfterSync } from '../sync';
import { reloadAfterSync } from './reload-after-sync';
import { startToolLayer } from './tool-layer';

async function setDatabaseReady(ready: boolean): Promise<void> {
  await invoke('sync_set_database_ready', { ready }).catch(() => undefined);
}

/** Resolves with whether onboarding is needed. */
export async function runStartTask(): Promise<boolean> {
  await setDatabaseReady(false);
  const db = await getAppDb();
  await setDatabaseReady(true);
  connectModelsData({ db: getAppDb, getSetting, setSetting });
  startToolLayer(db);
  setReloadAfterSync(reloadAfterSync);
  const [onboardingComplete] = await Promise.all([
    getSetting<boolean>('onboarding_complete'),
    useSettingsStore.getState().loadSettings(),
    useProvidersStore.getState().loadProviders(),
    loadTestOverrides(),
  ]);
  return onboardingComplete !== true && useProvidersStore.getState().providers.length === 0;
}

// A repeated mount of the same attempt joins its run instead of starting a second one.
const startTasks = new Map<number, Promise<boolean>>();

export function startTaskFor(attempt: number, create: () => Promise<boolean> = runStartTask) {
  for (const cached of startTasks.keys()) {
    if (cached < attempt - 1) startTasks.delete(cached);
  }
  let task = startTasks.get(attempt);
  if (!task) {
    task = create();
    startTasks.set(attempt, task);
  }
  return task;
}

/** Runs attempt `attempt` into the start state unless `cancelled()` says it was superseded. */
export async function runStartAttempt(
  attempt: number,
  cancelled: () => boolean,
  create?: () => Promise<boolean>,
): Promise<void> {
  const startup = useStartupStore.getState();
  startup.beginAttempt();
  try {
    const showOnboarding = await startTaskFor(attempt, create);
    if (!cancelled()) useStartupStore.getState().decide(showOnboarding);
  } catch (error) {
    console.error('[app] failed to initialize', error);
    if (!cancelled()) useStartupStore.getState().fail(errorMessage(error));
  }
}
