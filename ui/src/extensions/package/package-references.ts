// Files a manifest names must be in the package; code it names must be JavaScript modules.
import { CONTRIBUTION_LISTS, isUiList } from '../../extension-records/manifest/contribution-lists';
import { isObject, type ValidationIssue } from '../../extension-records/manifest/issues';
import type { ExtensionManifest } from '../../extension-records/manifest/manifest-types';

interface Reference {
  path: string;
  manifestPath: string;
  module: boolean;
}

function isPackagePath(icon: string): boolean {
  return !/^[a-z][a-z0-9+.-]*:/i.test(icon);
}

function references(manifest: ExtensionManifest): Reference[] {
  const found: Reference[] = [];
  const add = (path: unknown, manifestPath: string, module = false) => {
    if (typeof path === 'string' && path.trim() !== '') found.push({ path: path.trim(), manifestPath, module });
  };
  add(manifest.entry, 'entry', true);
  if (manifest.icon && isPackagePath(manifest.icon)) add(manifest.icon, 'icon');
  manifest.screenshots.forEach((shot, index) => add(shot, `screenshots[${index}]`));
  for (const [key] of CONTRIBUTION_LISTS) {
    manifest.contributes[key].forEach((item, index) => {
      const path = `contributes.${key}[${index}]`;
      if (typeof item.icon === 'string' && isPackagePath(item.icon)) add(item.icon, `${path}.icon`);
      if (isUiList(key)) add(item.entry, `${path}.entry`, true);
      if (key === 'themes') {
        add(item.previewImage, `${path}.previewImage`);
        if (isObject(item.assets)) {
          for (const [name, asset] of Object.entries(item.assets)) add(asset, `${path}.assets.${name}`);
        }
      }
    });
  }
  return found;
}

export function packageReferenceIssues(manifest: ExtensionManifest, paths: ReadonlySet<string>): ValidationIssue[] {
  const issues: ValidationIssue[] = [];
  for (const reference of references(manifest)) {
    const path = reference.path.replace(/^\.\//, '');
    if (!paths.has(path)) {
      issues.push({
        code: 'package_reference_missing',
        path: reference.manifestPath,
        message: `Referenced file "${reference.path}" is missing from the extension package.`,
      });
    } else if (reference.module && !/\.(m?js)$/.test(path)) {
      issues.push({
        code: 'package_entry_invalid',
        path: reference.manifestPath,
        message: 'Runtime and UI entry files must be JavaScript modules.',
      });
    }
  }
  return issues;
}
