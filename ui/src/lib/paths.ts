// Path text rules of the workspace tools: separators, absolute forms, joining, folding and
// containment, the same for host and Windows-style paths.

export type DirectoryAccessMode = 'read_only' | 'read_write';

/** A directory a conversation's tools may use, and how. */
export interface DirectoryAccessEntry {
  path: string;
  access: DirectoryAccessMode;
}

/** The last component of a folder path; '' when there is none. */
export function folderName(path: string | null | undefined): string {
  const components = (path ?? '').trim().split(/[\\/]+/).filter(Boolean);
  return components[components.length - 1] ?? '';
}

export function toSlashes(path: string): string {
  return path.replace(/\\/g, '/');
}

/** Starts with `/`, `//` or a drive letter and `:/`. */
export function isAbsolutePath(path: string): boolean {
  const slashed = toSlashes(path);
  return slashed.startsWith('/') || /^[A-Za-z]:\//.test(slashed);
}

export function joinPath(base: string, tail: string): string {
  return `${toSlashes(base).replace(/\/+$/, '')}/${toSlashes(tail).replace(/^\/+/, '')}`;
}

function splitRoot(slashed: string): [root: string, rest: string] {
  if (slashed.startsWith('//')) return ['//', slashed.slice(2)];
  if (slashed.startsWith('/')) return ['/', slashed.slice(1)];
  const drive = /^[A-Za-z]:\//.exec(slashed);
  return drive ? [drive[0], slashed.slice(3)] : ['', slashed];
}

/** Drops `.` and empty components and folds `..`, never above the root. */
export function normalizePath(path: string): string {
  const [root, rest] = splitRoot(toSlashes(path));
  const parts: string[] = [];
  for (const part of rest.split('/')) {
    if (part === '' || part === '.') continue;
    if (part !== '..') parts.push(part);
    else if (parts.length > 0 && parts.at(-1) !== '..') parts.pop();
    else if (root === '') parts.push('..');
  }
  return root + parts.join('/');
}

/** Comparison form: no trailing `/`; lower-cased only for drive-letter and `//` paths. */
export function pathKey(path: string): string {
  const trimmed = toSlashes(path).replace(/(.)\/+$/, '$1');
  return /^[A-Za-z]:/.test(trimmed) || trimmed.startsWith('//') ? trimmed.toLowerCase() : trimmed;
}

export function isPathInside(path: string, directory: string): boolean {
  const [pathK, dirK] = [pathKey(path), pathKey(directory)];
  return pathK === dirK || pathK.startsWith(dirK.endsWith('/') ? dirK : `${dirK}/`);
}

/** A relative path joined to the workspace (when there is one), normalised. */
export function resolveWorkspacePath(path: string, workspacePath?: string): string {
  if (!isAbsolutePath(path) && workspacePath) return normalizePath(joinPath(workspacePath, path));
  return normalizePath(path);
}

export interface PathRoot {
  path: string;
  kind: 'primary' | 'additional';
  access: DirectoryAccessMode;
}

/** The longest of `directories` that contains `path`, or null. */
export function longestContaining<T extends { path: string }>(
  path: string,
  directories: readonly T[],
): T | null {
  let best: T | null = null;
  for (const directory of directories) {
    if (
      isPathInside(path, directory.path) &&
      (!best || pathKey(directory.path).length > pathKey(best.path).length)
    ) {
      best = directory;
    }
  }
  return best;
}

/** What follows `directory` in `path` (a path inside it), without leading `/`; '' for itself. */
export function pathBelow(path: string, directory: string): string {
  return toSlashes(path)
    .slice(pathKey(directory).length)
    .replace(/^\/+/, '')
    .replace(/\/+$/, '');
}

/** The longest allowed directory containing `resolvedPath`, or null. */
export function findPathRoot(
  resolvedPath: string,
  workspacePath: string | undefined,
  directoryAccess: readonly DirectoryAccessEntry[] = [],
): PathRoot | null {
  const roots: PathRoot[] = [];
  if (workspacePath)
    roots.push({ path: normalizePath(workspacePath), kind: 'primary', access: 'read_write' });
  for (const entry of directoryAccess) {
    roots.push({ path: normalizePath(entry.path), kind: 'additional', access: entry.access });
  }
  return longestContaining(resolvedPath, roots);
}
