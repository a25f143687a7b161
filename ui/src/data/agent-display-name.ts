// The name an agent is shown by.
import { folderName } from '../lib/paths';

/** The saved name, else the workspace folder's name, else `fallback`. */
export function botDisplayName(
  record: { id: string; workspace_path: string | null },
  names: Record<string, string>,
  fallback = 'Untitled',
): string {
  return names[record.id]?.trim() || folderName(record.workspace_path) || fallback;
}
