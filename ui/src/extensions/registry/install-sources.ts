// Installing from a zip file, a folder, or the extension catalogue: the backend reads the package,
// then the one install path checks, verifies and records it.
import { invoke } from '../../lib/backend';
import { decodeBase64, encodeBase64 } from '../../lib/base64';
import { type CatalogEntry, catalogDownload, checkDownload, downloadPackage } from '../catalog/catalog-client';
import type { PackageFileData, PackageReadAnswer } from '../commands';
import type { PackageFile } from '../package/package-rules';
import { type InstallResult, installPackageFiles } from './install';
import type { InstallSource } from '../../extension-records/records';

function filesOf(answer: PackageReadAnswer): PackageFile[] | InstallResult {
  if ('error' in answer) {
    return { ok: false, errors: [{ ...answer.error, path: '' }], warnings: [] };
  }
  return answer.files.map((file: PackageFileData) => ({ path: file.path, bytes: decodeBase64(file.dataBase64) }));
}

async function installRead(answer: PackageReadAnswer, source: InstallSource, entry?: CatalogEntry): Promise<InstallResult> {
  const files = filesOf(answer);
  if (!Array.isArray(files)) return files;
  return installPackageFiles(files, { source, ...(entry?.trustLevel ? { catalogTrustLevel: entry.trustLevel } : {}) });
}

const baseName = (path: string) => path.split('/').filter(Boolean).pop() ?? path;

export async function installFromFile(path: string): Promise<InstallResult> {
  return installRead(await invoke('extension_read_package', { path }), { kind: 'zip', label: baseName(path) });
}

export async function installFromFolder(path: string): Promise<InstallResult> {
  return installRead(await invoke('extension_read_package_folder', { path }), { kind: 'folder', label: baseName(path), url: path });
}

export async function installFromCatalog(id: string): Promise<InstallResult> {
  const { entry, downloadUrl } = await catalogDownload(id);
  const bytes = await downloadPackage(downloadUrl);
  await checkDownload(entry, bytes);
  const answer = await invoke('extension_read_package', { dataBase64: encodeBase64(bytes) });
  return installRead(
    answer,
    { kind: 'marketplace', label: entry.name, ...(entry.package.sourceUrl ? { url: entry.package.sourceUrl } : {}) },
    entry,
  );
}
