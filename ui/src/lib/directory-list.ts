// The directories a conversation's tools may use: the workspace first, then the additional
// directories, each with the place it is mounted at inside an agent's container.
import { fnv1aBase36 } from './hash';
import { type DirectoryAccessEntry, type DirectoryAccessMode, isPathInside, normalizePath, pathKey } from './paths';

export interface WorkspaceDirectory {
  path: string;
  access: DirectoryAccessMode;
  kind: 'primary' | 'additional';
  containerPath: string;
}

export const CONTAINER_WORKSPACE_PATH = '/workspace';
const CONTAINER_MOUNTS_PATH = '/mounts';

/** The last name lower-cased, runs of other characters than a-z 0-9 . _ - as one `-`. */
export function directorySlug(path: string): string {
  const name = normalizePath(path).split('/').filter(Boolean).at(-1) ?? '';
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9._-]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug === '' ? 'directory' : slug;
}

function pathHash(path: string): string {
  return fnv1aBase36(pathKey(path)).padStart(6, '0');
}

/** An entry of `directory_access_json` or of a caller's list; null when it has no text path. */
function readEntry(value: unknown): DirectoryAccessEntry | null {
  if (typeof value !== 'object' || value === null) return null;
  const entry = value as Record<string, unknown>;
  if (typeof entry.path !== 'string' || entry.path.trim() === '') return null;
  const flag = typeof entry.readWrite === 'boolean' ? entry.readWrite : entry.read_write;
  let access: DirectoryAccessMode;
  if (typeof flag === 'boolean') access = flag ? 'read_write' : 'read_only';
  else access = entry.access === 'read_only' ? 'read_only' : 'read_write';
  return { path: normalizePath(entry.path.trim()), access };
}

/** The usable entries of a stored or given directory list, in order. */
export function readDirectoryEntries(entries: unknown): DirectoryAccessEntry[] {
  if (!Array.isArray(entries)) return [];
  return entries.flatMap((value) => readEntry(value) ?? []);
}

/** Additional directories, their duplicates keeping the last entry, without the workspace's. */
function additionalEntries(entries: unknown, workspace: string | null): DirectoryAccessEntry[] {
  const byKey = new Map<string, DirectoryAccessEntry>();
  for (const entry of readDirectoryEntries(entries)) {
    if (workspace && (isPathInside(entry.path, workspace) || isPathInside(workspace, entry.path)))
      continue;
    const key = pathKey(entry.path);
    byKey.delete(key);
    byKey.set(key, entry);
  }
  return [...byKey.values()];
}

/** Mount names: the slug, "{slug}-{hash}" for slugs shared, "-{n}" on top for names taken. */
function mountNames(paths: readonly string[]): string[] {
  const slugs = paths.map(directorySlug);
  const counts = new Map<string, number>();
  for (const slug of slugs) counts.set(slug, (counts.get(slug) ?? 0) + 1);
  const used = new Set<string>();
  return slugs.map((slug, index) => {
    const base = (counts.get(slug) ?? 0) > 1 ? `${slug}-${pathHash(paths[index] ?? '')}` : slug;
    let name = base;
    for (let n = 2; used.has(name); n += 1) name = `${base}-${n}`;
    used.add(name);
    return name;
  });
}

/** The directory list of a workspace (when set) and its additional directory entries. */
export function buildDirectoryList(
  workspacePath: string | null | undefined,
  entries: unknown,
): WorkspaceDirectory[] {
  const workspace = workspacePath?.trim() ? normalizePath(workspacePath.trim()) : null;
  const list: WorkspaceDirectory[] = [];
  if (workspace) {
    list.push({
      path: workspace,
      access: 'read_write',
      kind: 'primary',
      containerPath: CONTAINER_WORKSPACE_PATH,
    });
  }
  const additional = additionalEntries(entries, workspace);
  const names = mountNames(additional.map((entry) => entry.path));
  additional.forEach((entry, index) => {
    list.push({
      ...entry,
      kind: 'additional',
      containerPath: `${CONTAINER_MOUNTS_PATH}/${names[index]}`,
    });
  });
  return list;
}
