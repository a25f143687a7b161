// The rules every package file list meets before its manifest is read.
import type { ValidationIssue } from '../../extension-records/manifest/issues';

export interface PackageFile {
  path: string;
  bytes: Uint8Array;
}

export const MAX_PACKAGE_BYTES = 26_214_400;
export const MAX_PACKAGE_FILES = 256;
export const MAX_PACKAGE_FILE_BYTES = 10 * 1024 * 1024;
const MAX_PATH_LENGTH = 512;
const MAX_SEGMENT_LENGTH = 128;

const EXECUTABLE_ENDINGS = [
  '.app', '.bat', '.cmd', '.com', '.dll', '.dylib', '.exe', '.msi',
  '.node', '.pkg', '.ps1', '.scr', '.sh', '.so', '.vbs', '.wasm',
];

/** The message saying why `path` cannot name a package file, or null when it can. */
export function packagePathProblem(path: string): string | null {
  if (path === '') return 'Package paths cannot be empty.';
  if (path.length > MAX_PATH_LENGTH) return 'Package paths are too long.';
  if (path.includes('\0')) return 'Package paths cannot contain null bytes.';
  if (path.includes('\\')) return 'Package paths must use forward slashes.';
  if (path.startsWith('/') || /^[A-Za-z]:/.test(path)) return 'Package paths must be relative to the extension root.';
  if (path.endsWith('/')) return 'Package file paths cannot be directories.';
  const segments = path.split('/');
  if (segments.some((segment) => segment === '' || segment === '.' || segment === '..')) {
    return 'Package paths cannot contain empty, current, or parent segments.';
  }
  if (segments.some((segment) => segment.length > MAX_SEGMENT_LENGTH)) return 'Package path segments are too long.';
  return null;
}

function isExecutable(path: string): boolean {
  const lower = path.toLowerCase();
  return EXECUTABLE_ENDINGS.some((ending) => lower.endsWith(ending));
}

/** Every problem of the file list: sizes, counts, paths and file types. */
export function packageFileIssues(files: readonly PackageFile[]): ValidationIssue[] {
  const issues: ValidationIssue[] = [];
  const total = files.reduce((sum, file) => sum + file.bytes.byteLength, 0);
  if (total > MAX_PACKAGE_BYTES) {
    issues.push({ code: 'package_too_large', path: '', message: 'Extension package is too large.' });
  }
  if (files.length > MAX_PACKAGE_FILES) {
    issues.push({
      code: 'package_too_many_files',
      path: '',
      message: `Extension packages can include at most ${MAX_PACKAGE_FILES} files.`,
    });
  }
  const seen = new Set<string>();
  for (const file of files) {
    const problem = packagePathProblem(file.path);
    if (problem !== null) {
      issues.push({ code: 'package_path_invalid', path: file.path, message: problem });
      continue;
    }
    if (file.bytes.byteLength > MAX_PACKAGE_FILE_BYTES) {
      issues.push({ code: 'package_file_too_large', path: file.path, message: 'Package file is too large.' });
    }
    if (isExecutable(file.path)) {
      issues.push({
        code: 'package_file_type_unsupported',
        path: file.path,
        message: 'Extension packages cannot include executable or native binary files.',
      });
    }
    if (seen.has(file.path)) {
      issues.push({ code: 'package_path_duplicate', path: file.path, message: 'Package paths must be unique.' });
    }
    seen.add(file.path);
  }
  return issues;
}
