// Paths between the host and an agent's container, where the directories are mounted at their
// container paths.
import {
  isAbsolutePath,
  isPathInside,
  joinPath,
  longestContaining,
  normalizePath,
  pathBelow,
  resolveWorkspacePath,
} from '../../lib/paths';
import type { WorkspaceDirectory } from '../../lib/directory-list';

function joinBelow(base: string, rest: string): string {
  return rest === '' ? base : joinPath(base, rest);
}

/**
 * The container form of a host path. A host directory may itself lie below a container path (a
 * workspace at /workspace/repo), so the host directories are matched first; a path already in
 * container form lies in none of them and is kept. Relative paths and paths outside every
 * directory pass unchanged.
 */
export function hostToContainerPath(
  path: string,
  directories: readonly WorkspaceDirectory[],
): string {
  if (!isAbsolutePath(path)) return path;
  const normalized = normalizePath(path);
  const root = longestContaining(normalized, directories);
  if (root) return joinBelow(root.containerPath, pathBelow(normalized, root.path));
  if (directories.some((directory) => isPathInside(normalized, directory.containerPath)))
    return normalized;
  return path;
}

/** The host form of a path inside a directory's container path, else null. */
export function containerToHostPath(
  path: string,
  directories: readonly WorkspaceDirectory[],
): string | null {
  if (!isAbsolutePath(path)) return null;
  const normalized = normalizePath(path);
  const mount = longestContaining(
    normalized,
    directories.map((directory) => ({ path: directory.containerPath, host: directory.path })),
  );
  return mount ? joinBelow(mount.host, pathBelow(normalized, mount.path)) : null;
}

/** A tool path in either form as a host path. */
export function containerToolPath(
  path: string,
  directories: readonly WorkspaceDirectory[],
  workspacePath: string | null,
): string {
  const mapped = containerToHostPath(path, directories);
  return mapped ?? resolveWorkspacePath(path, workspacePath ?? undefined);
}
