// An extension's packaged files, as text, JSON or data URLs.
import { encodeBase64 } from '../../../lib/base64';
import type { PackageFile } from '../../package/package-rules';
import { invalidArgument } from '../../../extension-records/errors';

const MEDIA_TYPES: Record<string, string> = {
  svg: 'image/svg+xml',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  woff2: 'font/woff2',
  woff: 'font/woff',
  ttf: 'font/ttf',
  otf: 'font/otf',
};

const extensionOf = (path: string) => path.slice(path.lastIndexOf('.') + 1).toLowerCase();

/** The media type a packaged file is served with, from its file name extension. */
export const mediaTypeOf = (path: string) => MEDIA_TYPES[extensionOf(path)] ?? 'application/octet-stream';

export const dataUrlOf = (path: string, bytes: Uint8Array) => `data:${mediaTypeOf(path)};base64,${encodeBase64(bytes)}`;

export function checkAssetPath(path: unknown): string {
  const text = typeof path === 'string' ? path : '';
  const bad =
    text === '' ||
    text.includes('\\') ||
    text.includes('://') ||
    text.startsWith('/') ||
    text.startsWith('data:') ||
    text.split('/').some((part) => part === '' || part === '.' || part === '..');
  if (bad) throw invalidArgument('Asset paths must be relative package paths.', { path: text });
  return text;
}

function bytesOf(files: readonly PackageFile[], path: string): Uint8Array | null {
  return files.find((file) => file.path === path)?.bytes ?? null;
}

export function assetText(files: readonly PackageFile[], path: unknown): string | null {
  const bytes = bytesOf(files, checkAssetPath(path));
  if (!bytes) return null;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

export function assetJson(files: readonly PackageFile[], path: unknown): unknown {
  const text = assetText(files, path);
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    throw invalidArgument(`${String(path)} is not valid JSON.`, { path: String(path) });
  }
}

export function assetUrl(files: readonly PackageFile[], path: unknown): string | null {
  const checked = checkAssetPath(path);
  const bytes = bytesOf(files, checked);
  return bytes ? dataUrlOf(checked, bytes) : null;
}
