// The Data Sync operations of the window: one cycle, preview, resolution or onboarding sync at a
// time, over the cloud account's session and keys.
import { create } from 'zustand';
import { createServiceClient, isSessionExpired, useCloudAccount } from '../account';
import { cloudServiceUrl } from '../models/cloud-endpoint';
import { invoke } from '../lib/backend';
import { logger } from '../lib/logger';
import type { ConflictResolution, FirstSyncSummary } from './analysis';
import { runSyncCycle, type SyncedResult } from './cycle';
import { resolveFirstSync, runFirstSyncAnalysis, type FirstSyncAnalysis, type FirstSyncResolution } from './first-sync';
import { CHOICE_AFTER_CYCLE, CHOICE_AFTER_PREVIEW, syncSummaryText } from './summary-text';
import { appSyncBackend, type SyncBackend } from './sync-backend';
import { presignedTransfer, type SyncConnection } from './transfer';

export type SyncTrigger = 'startup' | 'remote' | 'local-backup' | 'online' | 'focus' | 'close' | 'auth' | 'manual';
export type SyncDirection = 'down' | 'up';

export const NO_CLOUD_DATA =
  'No saved cloud data was found yet. If this device has your latest data, go back and choose “Sync up from this device.”';
const NOTHING_TO_SYNC = 'There was nothing to sync yet.';
const CLOSE_BUDGET_MS = 3000;

export interface DataSyncState {
  syncBusy: boolean;
  syncError: string | null;
  lastSyncAt: string | null;
  lastSyncSummary: string | null;
  firstSyncChoice: FirstSyncSummary | null;
  syncNow(options?: { trigger?: SyncTrigger }): Promise<SyncedResult | null>;
  previewFirstSyncSetup(): Promise<FirstSyncSummary | null>;
  runOnboardingSync(direction: SyncDirection): Promise<boolean>;
  resolveFirstSyncChoice(resolution: FirstSyncResolution, conflicts?: ConflictResolution | null): Promise<boolean>;
  flushBeforeClose(): Promise<void>;
  /** Forgets the results of earlier runs (sign-out, starting over). */
  clearResults(): void;
}

/** Whether this device may sync at all: data sync on, approved, signed in and holding the key. */
export function deviceReady(): boolean {
  const account = useCloudAccount.getState();
  return Boolean(
    account.cloudFeatures?.dataSync &&
      account.device?.status === 'approved' &&
      account.authState?.sessionToken &&
      account.authState.rootKey,
  );
}

export function canSyncNow(): boolean {
  const sync = useDataSync.getState();
  return deviceReady() && !sync.syncBusy && !sync.firstSyncChoice;
}

function messageOf(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message.trim() || fallback;
}

export interface DataSyncEnvironment {
  backend: SyncBackend;
  connection(): Promise<SyncConnection>;
  reload(): Promise<void>;
}

let appVersion: Promise<string> | null = null;

async function appConnection(): Promise<SyncConnection> {
  appVersion ??= invoke('plugin:app|version').catch(() => '');
  const version = await appVersion;
  const state = useCloudAccount.getState().authState ?? {};
  return {
    service: createServiceClient({
      baseUrl: cloudServiceUrl(),
      appVersion: version,
      sessionToken: () => useCloudAccount.getState().authState?.sessionToken,
    }),
    objects: presignedTransfer,
    rootKey: state.rootKey ?? '',
    deviceId: state.deviceId ?? '',
    appVersion: version,
    now: () => new Date(),
  };
}

let reloadWindow: () => Promise<void> = async () => undefined;

/** What the window reads again after remote rows came in; given by the window's wiring. */
export function setReloadAfterSync(reload: () => Promise<void>): void {
  reloadWindow = reload;
}

export const appDataSyncEnvironment: DataSyncEnvironment = {
  backend: appSyncBackend,
  connection: appConnection,
  reload: () => reloadWindow(),
};

export function createDataSyncStore(environment: DataSyncEnvironment = appDataSyncEnvironment) {
  return create<DataSyncState>()((set, get) => {
    async function failed(error: unknown, fallback: string): Promise<void> {
      const message = messageOf(error, fallback);
      logger.error('cloud-sync', 'sync_failed', 'Data Sync failed', { error: message });
      if (isSessionExpired(error)) await useCloudAccount.getState().expireSession();
      set({ syncError: message });
    }

    function holdChoice(summary: FirstSyncSummary, summaryText: string): void {
      set({ firstSyncChoice: summary, lastSyncSummary: summaryText });
    }

    async function finished(mode: Parameters<typeof syncSummaryText>[0], uploaded: number, downloaded: number, summary?: string) {
      set({
        firstSyncChoice: null,
        lastSyncAt: new Date().toISOString(),
        lastSyncSummary: summary ?? syncSummaryText(mode, uploaded, downloaded),
      });
      // Only rows that came in change what the window shows.
      if (downloaded === 0) return;
      await environment.reload().catch((error: unknown) =>
        logger.warn('cloud-sync', 'reload_failed', 'Reloading after sync failed', { error: String(error) }),
      );
    }

    /** Runs `work` as the one sync of the window; false when another one runs. */
    async function exclusive(work: () => Promise<void>): Promise<boolean> {
      if (get().syncBusy) return false;
      set({ syncBusy: true, syncError: null });
      try {
        await work();
        return true;
      } finally {
        set({ syncBusy: false });
      }
    }

    async function analysisNow(): Promise<FirstSyncAnalysis> {
      return runFirstSyncAnalysis(await environment.connection(), environment.backend);
    }

    return {
      syncBusy: false,
      syncError: null,
      lastSyncAt: null,
      lastSyncSummary: null,
      firstSyncChoice: null,

      async syncNow({ trigger = 'manual' } = {}) {
        if (!deviceReady() || get().firstSyncChoice) return null;
        let synced: SyncedResult | null = null;
        await exclusive(async () => {
          logger.info('cloud-sync', 'sync_started', 'Data Sync started', { trigger });
          try {
            const result = await runSyncCycle(await environment.connection(), environment.backend);
            if (result.type === 'needs-choice') {
              holdChoice(result.analysis.summary, CHOICE_AFTER_CYCLE);
              return;
            }
            synced = result;
            await finished(result.mode, result.uploaded, result.downloaded);
          } catch (error) {
            await failed(error, 'Sync failed.');
          }
        });
        return synced;
      },

      async previewFirstSyncSetup() {
        if (!deviceReady()) return null;
        let summary: FirstSyncSummary | null = null;
        await exclusive(async () => {
          try {
            const analysis = await analysisNow();
            summary = analysis.summary;
            if (analysis.summary.needsChoice) holdChoice(analysis.summary, CHOICE_AFTER_PREVIEW);
          } catch (error) {
            await failed(error, 'Could not review sync setup for this device.');
          }
        });
        return summary;
      },

      async runOnboardingSync(direction) {
        if (!deviceReady()) return false;
        let done = false;
        await exclusive(async () => {
          try {
            const analysis = await analysisNow();
            const { summary } = analysis;
            if (direction === 'down') {
              if (summary.cloudItemCount === 0) {
                set({ syncError: NO_CLOUD_DATA });
                return;
              }
              if (summary.thisDeviceOnlyCount > 0 || summary.conflictCount > 0) {
                holdChoice(summary, CHOICE_AFTER_PREVIEW);
                return;
              }
            } else {
              if (summary.cloudOnlyCount > 0 || summary.conflictCount > 0) {
                holdChoice(summary, CHOICE_AFTER_PREVIEW);
                return;
              }
              if (summary.cloudItemCount === 0 && summary.thisDeviceItemCount === 0) {
                await finished('incremental', 0, 0, NOTHING_TO_SYNC);
                done = true;
                return;
              }
            }
            const resolution = direction === 'down' ? 'restore-cloud' : 'use-this-device';
            const result = await resolveFirstSync(await environment.connection(), environment.backend, analysis, resolution);
            await finished(result.mode, result.uploaded, result.downloaded);
            done = true;
          } catch (error) {
            await failed(error, 'Could not finish setup for this device.');
          }
        });
        return done;
      },

      async resolveFirstSyncChoice(resolution, conflicts = null) {
        if (!deviceReady()) return false;
        let done = false;
        await exclusive(async () => {
          try {
            // The app went on writing while the choice waited: it is carried out on the rows of
            // now, and a pending choice shows what they hold, so a conflict that came up meanwhile
            // is asked about.
            const analysis = await analysisNow();
            if (get().firstSyncChoice) set({ firstSyncChoice: analysis.summary });
            const result = await resolveFirstSync(
              await environment.connection(),
              environment.backend,
              analysis,
              resolution,
              conflicts,
            );
            await finished(result.mode, result.uploaded, result.downloaded);
            done = true;
          } catch (error) {
            await failed(error, 'Could not finish setup for this device.');
          }
        });
        return done;
      },

      async flushBeforeClose() {
        const deadline = Date.now() + CLOSE_BUDGET_MS;
        while (get().syncBusy && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100));
        if (Date.now() >= deadline || !canSyncNow()) return;
        const pending = await closePending(environment.backend).catch(() => false);
        if (!pending) return;
        await Promise.race([
          get().syncNow({ trigger: 'close' }),
          new Promise((resolve) => setTimeout(resolve, Math.max(0, deadline - Date.now()))),
        ]);
      },

      clearResults() {
        set({ syncError: null, lastSyncAt: null, lastSyncSummary: null, firstSyncChoice: null });
      },
    };
  });
}

// Changes wait in the queue, or the device never synced and has data.
async function closePending(backend: SyncBackend): Promise<boolean> {
  if ((await backend.queuedStatus()).count > 0) return true;
  if ((await backend.lastPulledCursor()) > 0) return false;
  return (await backend.collectSnapshot()).length > 0;
}

export const useDataSync = createDataSyncStore();
