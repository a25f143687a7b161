// The app update store: checks the feed, then downloads, installs and restarts on request.
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { errorMessage, invoke, listen } from '../lib/backend';
import { flushLogRecords, logger } from '../lib/logger';
import { DOWNLOAD_PROGRESS_EVENT, type DownloadProgressEvent, type UpdateHandle } from './updater-commands';

export type UpdateStatus =
  | 'idle'
  | 'checking'
  | 'available'
  | 'up_to_date'
  | 'error'
  | 'installing'
  | 'restarting';

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string;
}

/** Bytes received of the release being downloaded; `total` when the server said. */
export interface DownloadProgress {
  received: number;
  total: number | null;
}

export interface UpdateState {
  status: UpdateStatus;
  updateAvailable: boolean;
  update: UpdateInfo | null;
  lastCheckedAt: number | null;
  error: string | null;
  download: DownloadProgress | null;
  /** Why an installed update did not start and the version before it came back; null for none. */
  startFailure: string | null;
  loadStartFailure(): Promise<void>;
  checkForUpdate(options?: { force?: boolean }): Promise<void>;
  installUpdate(): Promise<void>;
  clearError(): void;
}

/** What the store asks of the shell; tests give their own. */
export interface Updater {
  check(timeoutMs: number): Promise<UpdateHandle | null>;
  downloadAndInstall(rid: number, onProgress: (event: DownloadProgressEvent) => void): Promise<void>;
  relaunch(): Promise<void>;
  startFailure(): Promise<string | null>;
  now(): number;
}

export const CHECK_TIMEOUT_MS = 30_000;
export const CHECK_FAILED = "Couldn't check for updates. Try again.";
export const INSTALL_FAILED = "Couldn't install the update. Try again.";
/** The updater's answer where a package installed the program, shown as it is. */
export const UPDATES_THROUGH_PACKAGE_MANAGER =
  "This copy of Vesk Tarn was installed by a package: updates come through the system's package manager.";
const LOG_TARGET = 'app.updates';

export const shellUpdater: Updater = {
  check: (timeout) => invoke('plugin:updater|check', { timeout }),
  async downloadAndInstall(rid, onProgress) {
    const unlisten = await listen<DownloadProgressEvent>(DOWNLOAD_PROGRESS_EVENT, (event) => {
      if (event.rid === rid) onProgress(event);
    });
    try {
      await invoke('plugin:updater|download_and_install', { rid });
    } finally {
      unlisten();
    }
  },
  async relaunch() {
    // What was logged about the install is written before the process goes.
    flushLogRecords();
    await invoke('plugin:process|restart');
  },
  startFailure: () => invoke('plugin:updater|start_failure'),
  now: () => Date.now(),
};

function infoOf(handle: UpdateHandle): UpdateInfo {
  return {
    version: handle.version,
    currentVersion: handle.currentVersion,
    date: handle.date,
    body: handle.body,
  };
}

export function createUpdateStore(updater: Updater) {
  // The release the last check found, as the updater holds it.
  let pending: UpdateHandle | null = null;

  return createStore<UpdateState>()((set, get) => {
    const busy = () => ['checking', 'installing', 'restarting'].includes(get().status);

    const advance = (event: DownloadProgressEvent) => {
      if (event.event === 'Started') {
        logger.info(LOG_TARGET, 'install_started', 'Downloading the update.', {
          version: pending?.version,
          contentLength: event.data.contentLength,
        });
        set({ download: { received: 0, total: event.data.contentLength } });
      } else if (event.event === 'Progress') {
        const download = get().download ?? { received: 0, total: null };
        set({ download: { ...download, received: download.received + event.data.chunkLength } });
      } else {
        logger.info(LOG_TARGET, 'install_finished', 'The update is downloaded and installed.', {
          version: pending?.version,
        });
      }
    };

    return {
      status: 'idle',
      updateAvailable: false,
      update: null,
      lastCheckedAt: null,
      error: null,
      download: null,
      startFailure: null,

      async loadStartFailure() {
        try {
          set({ startFailure: await updater.startFailure() });
        } catch (error) {
          logger.warn(LOG_TARGET, 'start_failure_unread', 'The last update start could not be read.', {
            error: errorMessage(error),
          });
        }
      },

      async checkForUpdate({ force = false } = {}) {
        if (busy()) {
          logger.info(LOG_TARGET, 'check_skipped_busy', 'An update check or install is running.');
          return;
        }
        if (!force && get().updateAvailable) return;
        set({ status: 'checking', error: null });
        try {
          const found = await updater.check(CHECK_TIMEOUT_MS);
          pending = found;
          if (found) {
            set({
              status: 'available',
              updateAvailable: true,
              update: infoOf(found),
              lastCheckedAt: updater.now(),
            });
            logger.info(LOG_TARGET, 'update_available', `Update ${found.version} is ready.`, {
              version: found.version,
              currentVersion: found.currentVersion,
            });
          } else {
            set({ status: 'up_to_date', updateAvailable: false, update: null, lastCheckedAt: updater.now() });
            logger.info(LOG_TARGET, 'up_to_date', 'No newer version is offered.');
          }
        } catch (error) {
          const packaged = errorMessage(error) === UPDATES_THROUGH_PACKAGE_MANAGER;
          set({
            status: 'error',
            error: packaged ? UPDATES_THROUGH_PACKAGE_MANAGER : CHECK_FAILED,
            lastCheckedAt: updater.now(),
          });
          logger.warn(LOG_TARGET, 'check_failed', 'The update check failed.', {
            error: errorMessage(error),
          });
        }
      },

      async installUpdate() {
        if (get().status === 'installing' || get().status === 'restarting') return;
        if (!pending) await get().checkForUpdate({ force: true });
        const handle = pending;
        if (!handle) {
          set({ status: 'error', error: INSTALL_FAILED });
          return;
        }
        set({ status: 'installing', error: null, download: null });
        try {
          await updater.downloadAndInstall(handle.rid, advance);
        } catch (error) {
          set({ status: 'available', error: INSTALL_FAILED, download: null });
          logger.warn(LOG_TARGET, 'install_failed', 'The update could not be installed.', {
            version: handle.version,
            error: errorMessage(error),
          });
          return;
        }
        pending = null;
        set({ status: 'restarting', updateAvailable: false, update: null });
        logger.info(LOG_TARGET, 'restart_requested', 'Restarting into the update.', {
          version: handle.version,
        });
        try {
          await updater.relaunch();
        } catch (error) {
          set({ status: 'error', error: INSTALL_FAILED });
          logger.warn(LOG_TARGET, 'restart_failed', 'The application could not restart.', {
            error: errorMessage(error),
          });
        }
      },

      clearError() {
        set({ error: null });
      },
    };
  });
}

export const updateStore = createUpdateStore(shellUpdater);

export function useUpdateState(): UpdateState {
  return useStore(updateStore);
}
