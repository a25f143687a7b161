// The shell's updater and process commands as the update store calls them.

/** A release the feed offers; `rid` names it in the later calls. */
export interface UpdateHandle {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string;
}

/** What the updater reports while it downloads a release (to the calling window). */
export type DownloadProgressEvent =
  | { rid: number; event: 'Started'; data: { contentLength: number | null } }
  | { rid: number; event: 'Progress'; data: { chunkLength: number } }
  | { rid: number; event: 'Finished'; data: Record<string, never> };

export const DOWNLOAD_PROGRESS_EVENT = 'updater://download-progress';

declare module '../lib/commands' {
  interface BackendCommands {
    'plugin:updater|check': { args: { timeout: number }; result: UpdateHandle | null };
    'plugin:updater|download_and_install': { args: { rid: number }; result: void };
    'plugin:updater|start_failure': { args: NoArgs; result: string | null };
    'plugin:process|restart': { args: NoArgs; result: void };
  }
}
