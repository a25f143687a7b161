// Installing a package: the checks, the backend's trust verdict, the stored files and the record.
import { invoke } from '../../lib/backend';
import { encodeBase64 } from '../../lib/base64';
import type { ValidationIssue } from '../../extension-records/manifest/issues';
import { checkPackage } from '../package/read-package';
import { openLogs } from '../runtime/extension-log';
import type { PackageFile } from '../package/package-rules';
import '../commands';
import { publishExtensionEvent, syncRuntimes } from '../../extension-records/lifecycle-hooks';
import { removeOrphanedPackages, storePackage } from './package-store';
import {
  type ExtensionRecord,
  type InstallSource,
  type TrustLevel,
  isActive,
  mergeGrants,
  pendingGrant,
  recordTrustLevel,
} from '../../extension-records/records';
import { listExtensions, updateExtension } from '../../extension-records/registry-store';

export type InstallResult =
  | { ok: true; value: { extension: ExtensionRecord; activated: boolean; warnings: ValidationIssue[] } }
  | { ok: false; errors: ValidationIssue[]; warnings: ValidationIssue[] };

export interface InstallOptions {
  source?: InstallSource;
  /** The level the catalogue gave the package. */
  catalogTrustLevel?: TrustLevel;
  now?: () => Date;
}

/**
 * The record after installing `manifest` over `current`, or a fresh one. A fresh record waits
 * disabled, its permissions pending, so nothing of the package runs before the user turns it on.
 */
export function upsertRecord(
  current: ExtensionRecord | undefined,
  checked: Pick<ExtensionRecord, 'manifest' | 'trustLevel'> & { installSource?: InstallSource },
  now: string,
): ExtensionRecord {
  const { manifest, trustLevel } = checked;
  if (!current) {
    return {
      id: manifest.id,
      manifest,
      enabled: false,
      trustLevel,
      installSource: checked.installSource ?? { kind: 'zip' },
      permissions: manifest.permissions.map((request) => pendingGrant(request, 'install', now)),
      installedAt: now,
      updatedAt: now,
      packageUpdatedAt: now,
    };
  }
  const { lastError: _cleared, ...kept } = current;
  return {
    ...kept,
    manifest,
    trustLevel,
    installSource: checked.installSource ?? current.installSource,
    permissions: mergeGrants(current.permissions, manifest.permissions, now),
    updatedAt: now,
    packageUpdatedAt: now,
  };
}

export async function installPackageFiles(files: PackageFile[], options: InstallOptions = {}): Promise<InstallResult> {
  const checked = checkPackage(files);
  if (!checked.ok) return checked;
  const { manifest } = checked.value;
  const now = (options.now?.() ?? new Date()).toISOString();
  const verdict = await invoke('extension_verify_package_trust', {
    request: {
      manifest: { id: manifest.id, version: manifest.version, authorName: manifest.author?.name ?? null },
      files: files.map((file) => ({ path: file.path, dataBase64: encodeBase64(file.bytes) })),
      now,
    },
  });
  if (verdict.errors.length > 0) return { ok: false, errors: verdict.errors, warnings: checked.warnings };
  openLogs(manifest.id);
  await storePackage(manifest.id, files, now);
  const trustLevel = recordTrustLevel(verdict.trust.level, options.catalogTrustLevel);
  let previous: ExtensionRecord | undefined;
  const record = await updateExtension(manifest.id, (current) => {
    previous = current;
    return upsertRecord(current, { manifest, trustLevel, ...(options.source ? { installSource: options.source } : {}) }, now);
  });
  const described = { extensionId: manifest.id, name: manifest.name, version: manifest.version };
  if (previous) publishExtensionEvent('extension.updated', { ...described, previousVersion: previous.manifest.version });
  else publishExtensionEvent('extension.installed', described);
  const records = await listExtensions();
  await removeOrphanedPackages(new Set(records.map((entry) => entry.id)));
  await syncRuntimes(records);
  return { ok: true, value: { extension: record!, activated: isActive(record!), warnings: checked.warnings } };
}
