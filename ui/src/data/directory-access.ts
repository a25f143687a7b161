// The extra folders of a conversation (`directory_access_json`) as they are stored.
import { type DirectoryAccessEntry, isPathInside, normalizePath, pathKey } from '../lib/paths';
import { readDirectoryEntries } from '../lib/directory-list';
import { parseStoredJson } from './stored-json';

/**
 * Normalised paths, one entry per path (the first kept), without blank paths and without any
 * entry equal to, inside or containing the workspace.
 */
export function normalizeDirectoryAccess(
  entries: readonly DirectoryAccessEntry[],
  workspacePath: string | null,
): DirectoryAccessEntry[] {
  const workspace = workspacePath?.trim() ? normalizePath(workspacePath.trim()) : null;
  const seen = new Set<string>();
  const kept: DirectoryAccessEntry[] = [];
  for (const entry of entries) {
    if (entry.path.trim() === '') continue;
    const path = normalizePath(entry.path.trim());
    const key = pathKey(path);
    if (seen.has(key)) continue;
    if (workspace && (isPathInside(path, workspace) || isPathInside(workspace, path))) continue;
    seen.add(key);
    kept.push({ path, access: entry.access });
  }
  return kept;
}

/** The entries of a stored `directory_access_json`; [] when it is unset or unreadable. */
export function readStoredDirectoryAccess(text: string | null): DirectoryAccessEntry[] {
  return readDirectoryEntries(parseStoredJson(text));
}
