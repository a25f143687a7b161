// A custom view's own packaged files, asked for by path from inside its frame: a data URL it can
// load, or the text. Paths resolve against the view's entry and never leave the package.
import { invalidArgument } from '../extension-records/errors';
import { dataUrlOf, type PackageFile } from '../extensions';
import { packageGeneration } from './package-generation';
import { resolveViewPath } from './package-paths';

export const ASSET_MISSING_TEXT = 'This extension view could not find the packaged asset.';
export const ASSET_NOT_TEXT = 'This packaged asset is not valid text.';

export type ViewAssetKind = 'url' | 'text';

const CACHE_LIMIT = 256;
const cache = new Map<string, string>();
function answer(files: readonly PackageFile[], kind: ViewAssetKind, path: string): string {
  const bytes = files.find((file) => file.path === path)?.bytes;
  if (!bytes) throw invalidArgument(ASSET_MISSING_TEXT, { path });
  if (kind === 'url') return dataUrlOf(path, bytes);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw invalidArgument(ASSET_NOT_TEXT, { path });
  }
}

export function viewAsset(
  extensionId: string,
  files: readonly PackageFile[],
  entry: string,
  kind: ViewAssetKind,
  requested: unknown,
): string {
  const path = typeof requested === 'string' ? resolveViewPath(entry, requested) : null;
  if (path === null) throw invalidArgument(ASSET_MISSING_TEXT, { path: String(requested) });
  const key = [extensionId, packageGeneration(files), kind, path].join('\n');
  const known = cache.get(key);
  if (known !== undefined) return known;
  const value = answer(files, kind, path);
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(key, value);
  return value;
}
