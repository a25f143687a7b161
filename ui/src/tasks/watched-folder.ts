// The folder dialog of a folder trigger: opens in the folder chosen so far, else the workspace.
import { pickFolder } from '../lib/folder-dialog';

export const WATCHED_FOLDER_DIALOG_TITLE = 'Choose the folder to watch';

/** The folder chosen in the dialog; null when cancelled. */
export function pickWatchedFolder(current: string, workspacePath: string | null): Promise<string | null> {
  return pickFolder(WATCHED_FOLDER_DIALOG_TITLE, current || workspacePath || null);
}
