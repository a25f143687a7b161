// An installed extension's package files, kept in settings as one index and one key per file.
import { decodeBase64, encodeBase64 } from '../../lib/base64';
import { deleteSetting, getSetting, listSettingKeys, setSetting } from '../../data/settings';
import type { PackageFile } from '../package/package-rules';

const INDEX_PREFIX = 'extensions.package.index.v1.';
const FILE_PREFIX = 'extensions.package.file.v1.';
const LEGACY_PREFIX = 'extensions.package.v1.';

interface PackageIndex {
  extensionId: string;
  storedAt: string;
  totalBytes: number;
  files: { path: string; byteLength: number }[];
}

interface StoredFile {
  extensionId: string;
  storedAt: string;
  path: string;
  dataBase64: string;
}

const indexKey = (id: string) => INDEX_PREFIX + encodeURIComponent(id);
const filePrefix = (id: string) => `${FILE_PREFIX}${encodeURIComponent(id)}:`;
const fileKey = (id: string, path: string) => filePrefix(id) + encodeURIComponent(path);

const readers = new Map<string, { storedAt: string; files: PackageFile[] }>();

async function deleteFileKeys(id: string): Promise<void> {
  for (const key of await listSettingKeys(filePrefix(id))) await deleteSetting(key);
}

export async function storePackage(id: string, files: readonly PackageFile[], storedAt: string): Promise<void> {
  await deleteFileKeys(id);
  const sorted = [...files].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  for (const file of sorted) {
    const stored: StoredFile = { extensionId: id, storedAt, path: file.path, dataBase64: encodeBase64(file.bytes) };
    await setSetting(fileKey(id, file.path), stored);
  }
  const index: PackageIndex = {
    extensionId: id,
    storedAt,
    totalBytes: sorted.reduce((sum, file) => sum + file.bytes.byteLength, 0),
    files: sorted.map((file) => ({ path: file.path, byteLength: file.bytes.byteLength })),
  };
  await setSetting(indexKey(id), index);
  await deleteSetting(LEGACY_PREFIX + encodeURIComponent(id));
  readers.set(id, { storedAt, files: sorted });
}

export async function readPackage(id: string): Promise<PackageFile[] | null> {
  const index = await getSetting<PackageIndex>(indexKey(id));
  if (!index) return null;
  const cachedReader = readers.get(id);
  if (cachedReader?.storedAt === index.storedAt) return cachedReader.files;
  const files: PackageFile[] = [];
  for (const entry of index.files) {
    const stored = await getSetting<StoredFile>(fileKey(id, entry.path));
    if (stored) files.push({ path: entry.path, bytes: decodeBase64(stored.dataBase64) });
  }
  readers.set(id, { storedAt: index.storedAt, files });
  return files;
}

export async function deletePackage(id: string): Promise<void> {
  readers.delete(id);
  await deleteFileKeys(id);
  await deleteSetting(indexKey(id));
  await deleteSetting(LEGACY_PREFIX + encodeURIComponent(id));
}

/** Removes package keys of extensions that are not installed. */
export async function removeOrphanedPackages(installed: ReadonlySet<string>): Promise<void> {
  for (const prefix of [INDEX_PREFIX, FILE_PREFIX, LEGACY_PREFIX]) {
    for (const key of await listSettingKeys(prefix)) {
      const encoded = key.slice(prefix.length).split(':')[0] ?? '';
      if (!installed.has(decodeURIComponent(encoded))) await deleteSetting(key);
    }
  }
}
