// A package's file list checked whole: the package rules, then its manifest, then the files the
// manifest names.
import type { ValidationIssue, ValidationResult } from '../../extension-records/manifest/issues';
import type { ExtensionManifest } from '../../extension-records/manifest/manifest-types';
import { validateManifest } from '../../extension-records/manifest/validate-manifest';
import { packageReferenceIssues } from './package-references';
import { type PackageFile, packageFileIssues } from './package-rules';

export const MANIFEST_PATH = 'manifest.json';
export const MAX_MANIFEST_BYTES = 256 * 1024;

export interface CheckedPackage {
  manifest: ExtensionManifest;
  files: PackageFile[];
}

function failed(error: ValidationIssue, warnings: ValidationIssue[] = []): ValidationResult<never> {
  return { ok: false, errors: [error], warnings };
}

function parseManifest(bytes: Uint8Array): unknown {
  try {
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    return undefined;
  }
}

export function checkPackage(files: PackageFile[]): ValidationResult<CheckedPackage> {
  const fileIssues = packageFileIssues(files);
  if (fileIssues.length > 0) return { ok: false, errors: fileIssues, warnings: [] };
  const manifestFile = files.find((file) => file.path === MANIFEST_PATH);
  if (!manifestFile) {
    return failed({ code: 'manifest_missing', path: MANIFEST_PATH, message: 'Extension package needs manifest.json at its root.' });
  }
  if (manifestFile.bytes.byteLength > MAX_MANIFEST_BYTES) {
    return failed({ code: 'manifest_too_large', path: MANIFEST_PATH, message: 'Extension manifest is too large.' });
  }
  const raw = parseManifest(manifestFile.bytes);
  if (raw === undefined) {
    return failed({ code: 'manifest_json_invalid', path: MANIFEST_PATH, message: 'Extension manifest must be valid UTF-8 JSON.' });
  }
  const checked = validateManifest(raw);
  if (!checked.ok) return checked;
  const references = packageReferenceIssues(checked.value, new Set(files.map((file) => file.path)));
  if (references.length > 0) return { ok: false, errors: references, warnings: checked.warnings };
  return { ok: true, value: { manifest: checked.value, files }, warnings: checked.warnings };
}
