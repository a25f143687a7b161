// Paths on this computer as linked computers name them: checked as text before any lookup, and
// the names and folders uploads land under.

/** The folder in the home folder every linked computer may always use. */
export const UPLOADS_FOLDER_NAME = 'Vesk Remote Uploads';

/**
 * An absolute path without empty or "." components and without a trailing "/"; null for a
 * relative path or one that climbs with "..".
 */
export function normalizeHostPath(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (!text.startsWith('/') || text.includes('\u0000')) return null;
  const parts = text.split('/').filter((part) => part !== '' && part !== '.');
  if (parts.includes('..')) return null;
  return `/${parts.join('/')}`;
}

/** Whether `path` is `root` or lies below it; both normalised. */
export function isInsideFolder(path: string, root: string): boolean {
  return root === '/' || path === root || path.startsWith(`${root}/`);
}

export function parentOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut <= 0 ? '/' : path.slice(0, cut);
}

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1) || path;
}

/** The last component of a sent file name, with the characters file systems refuse made "_". */
export function cleanUploadName(name: string): string {
  const last = name.split(/[\\/]/).pop() ?? '';
  const cleaned = last.replace(/[\\/:*?"<>|]/g, '_');
  return cleaned === '' || cleaned === '.' || cleaned === '..' ? 'upload' : cleaned;
}

/** The day folder of uploads: the UTC date as "YYYY-MM-DD". */
export function uploadDayFolder(now: Date): string {
  return now.toISOString().slice(0, 10);
}

/** The name with "-<n>" before its extension, for the n-th file of that name. */
export function numberedName(name: string, counter: number): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)}-${counter}${name.slice(dot)}` : `${name}-${counter}`;
}
