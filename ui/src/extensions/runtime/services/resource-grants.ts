// The files and folders the user chose for an extension, and whether a path lies within them.
import type { SettingsAccess } from '../settings-access';
import { isPlainObject } from '../../../extension-records/json-values';

export const RESOURCE_GRANT_LIMIT = 200;

export interface ResourceGrant {
  path: string;
  name: string;
  kind: 'file' | 'folder';
  extension?: string;
  /** Folders only: whether files below its subfolders are covered too. */
  recursive?: boolean;
  selectedAt: string;
}

/** Under the file-access prefix that disabling, revoking `files.read` and removal clear. */
export const grantsKey = (extensionId: string) => `extensions.file-access.v1.${encodeURIComponent(extensionId)}:resources`;

/** Separators as "/", repeated ones collapsed, "." dropped, ".." folded, no trailing "/". */
export function normalizePath(path: string): string {
  const unified = path.replace(/\\/g, '/');
  const drive = /^[A-Za-z]:/.exec(unified)?.[0] ?? '';
  const rest = unified.slice(drive.length);
  const absolute = rest.startsWith('/');
  const parts: string[] = [];
  for (const part of rest.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (parts.length > 0 && parts[parts.length - 1] !== '..') parts.pop();
      else if (!absolute) parts.push('..');
      continue;
    }
    parts.push(part);
  }
  const body = parts.join('/');
  if (absolute) return `${drive}/${body}`;
  return `${drive}${body}` || '.';
}

export function isInside(path: string, folder: string): boolean {
  return path === folder || path.startsWith(folder.endsWith('/') ? folder : `${folder}/`);
}

export const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

export function fileExtension(name: string): string | undefined {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : undefined;
}

export function grantFor(path: string, kind: 'file' | 'folder', selectedAt: string, recursive = true): ResourceGrant {
  const normalized = normalizePath(path);
  const name = baseName(normalized);
  const extension = kind === 'file' ? fileExtension(name) : undefined;
  return {
    path: normalized,
    name,
    kind,
    ...(extension ? { extension } : {}),
    ...(kind === 'folder' ? { recursive } : {}),
    selectedAt,
  };
}

/** A folder grant covers the path when it is the folder, a direct child, or (recursive) below. */
export function folderCovers(grant: ResourceGrant, path: string): boolean {
  if (grant.kind !== 'folder' || !isInside(path, grant.path)) return false;
  if (grant.recursive !== false || path === grant.path) return true;
  return !path.slice(grant.path.length + 1).includes('/');
}

/**
 * The grants of an extension. They are read from settings on every use, never cached: the
 * registry clears them straight in settings when the extension is disabled or loses `files.read`.
 */
export class ResourceGrantStore {
  constructor(private readonly settings: SettingsAccess) {}

  async list(extensionId: string): Promise<ResourceGrant[]> {
    const stored = await this.settings.get<unknown>(grantsKey(extensionId));
    const resources = isPlainObject(stored) && Array.isArray(stored.resources) ? stored.resources : [];
    return resources.filter(
      (entry): entry is ResourceGrant =>
        isPlainObject(entry) && typeof entry.path === 'string' && (entry.kind === 'file' || entry.kind === 'folder'),
    );
  }

  /** Records the choices; a later choice of a path replaces the earlier, the oldest go past 200. */
  async add(extensionId: string, added: readonly ResourceGrant[]): Promise<void> {
    if (added.length === 0) return;
    const paths = new Set(added.map((grant) => grant.path));
    const kept = (await this.list(extensionId)).filter((grant) => !paths.has(grant.path));
    await this.save(extensionId, [...kept, ...added].slice(-RESOURCE_GRANT_LIMIT));
  }

  async drop(extensionId: string, path: string): Promise<void> {
    const grants = await this.list(extensionId);
    const kept = grants.filter((grant) => !isInside(grant.path, path));
    if (kept.length !== grants.length) await this.save(extensionId, kept);
  }

  private async save(extensionId: string, grants: ResourceGrant[]) {
    await this.settings.set(grantsKey(extensionId), { version: 1, resources: grants });
  }
}
