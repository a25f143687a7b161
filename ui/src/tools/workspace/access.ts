// Whether a path lies in one of the allowed directories, and whether it may be written there.
import { invoke } from '../../lib/backend';
import { joinPath, longestContaining, normalizePath, resolveWorkspacePath } from '../../lib/paths';
import { outsideAccessGranted } from '../permissions/outside-access';
import type { ToolCall } from '../types';
import type { WorkspaceDirectory } from '../../lib/directory-list';
import type { WorkspaceScope } from './workspace-scope';

export const OUTSIDE_DIRECTORIES_TEXT = 'Access denied: path is outside the configured directories';
export const READ_ONLY_TEXT = 'Access denied: directory is read-only';

export type AccessCheck =
  | { ok: true; root: WorkspaceDirectory; outside?: true }
  | { ok: false; error: string; outside: boolean };

/** The path resolved against the workspace, then the longest directory containing it. */
export function rootOf(path: string, scope: WorkspaceScope): WorkspaceDirectory | null {
  const resolved = resolveWorkspacePath(path, scope.workspacePath ?? undefined);
  return longestContaining(resolved, scope.directories);
}

function parentOf(path: string): string {
  return normalizePath(joinPath(normalizePath(path), '..'));
}

/** The folder holding an outside path, as the root the backend checks that one call against. */
function outsideRoot(resolvedPath: string, mode: 'read' | 'write'): WorkspaceDirectory {
  return {
    path: parentOf(resolvedPath),
    access: mode === 'write' ? 'read_write' : 'read_only',
    kind: 'additional',
    containerPath: '',
  };
}

/**
 * `resolvedPath` must lie in an allowed directory, a writable one when `write`; a path outside
 * them passes only for a `call` whose permission allowed it there.
 */
export function checkAccess(
  resolvedPath: string,
  scope: WorkspaceScope,
  mode: 'read' | 'write',
  call?: ToolCall,
): AccessCheck {
  const root = rootOf(resolvedPath, scope);
  if (!root) {
    if (call && outsideAccessGranted(call, mode))
      return { ok: true, root: outsideRoot(resolvedPath, mode), outside: true };
    return { ok: false, error: OUTSIDE_DIRECTORIES_TEXT, outside: true };
  }
  if (mode === 'write' && root.access === 'read_only')
    return { ok: false, error: READ_ONLY_TEXT, outside: false };
  return { ok: true, root };
}

async function isFolder(path: string): Promise<boolean> {
  try {
    return (await invoke('workspace_path_status', { path })).isDirectory;
  } catch {
    return false;
  }
}

/**
 * `checkAccess` for a host tool call. An outside path's root becomes the nearest folder above it
 * that exists, since the backend resolves the root it is given (a write may create the rest).
 */
export async function checkCallAccess(
  resolvedPath: string,
  scope: WorkspaceScope,
  mode: 'read' | 'write',
  call: ToolCall,
): Promise<AccessCheck> {
  const access = checkAccess(resolvedPath, scope, mode, call);
  if (!access.ok || !access.outside) return access;
  let folder = access.root.path;
  while (!(await isFolder(folder)) && parentOf(folder) !== folder) folder = parentOf(folder);
  return { ...access, root: { ...access.root, path: folder } };
}
