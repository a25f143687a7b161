// The composer's file picker: the native dialog, or the page's file input when it cannot open.
import { invoke } from '../../lib/backend';
import { ACCEPTED_EXTENSIONS } from './attachment-checks';

export interface PickDeps {
  /** Prepares the chosen files from their paths. */
  addPaths(paths: string[]): Promise<void>;
  openPageInput(): void;
}

export async function pickFiles(deps: PickDeps): Promise<void> {
  let picked: string | string[] | null;
  try {
    picked = await invoke('plugin:dialog|open', {
      options: {
        multiple: true,
        filters: [{ name: 'Supported files', extensions: [...ACCEPTED_EXTENSIONS] }],
      },
    });
  } catch {
    deps.openPageInput();
    return;
  }
  if (picked === null) return;
  await deps.addPaths(Array.isArray(picked) ? picked : [picked]);
}
