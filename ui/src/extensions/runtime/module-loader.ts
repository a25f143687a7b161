// Turns the package's modules into blob URLs: every relative import is resolved inside the
// package and rewritten to the URL of the module it names; literal dynamic imports go through
// the worker's loader so they, too, stay inside the package.
import type { PackageFile } from '../package/package-rules';
import { ExtensionApiError, invalidArgument } from '../../extension-records/errors';

const JS_FILE = /\.m?js$/i;
export const STATIC_FROM = /\b(?:import|export)\s+[^'";()]*?\bfrom\s*(['"])([^'"\n]+)\1/g;
export const BARE_IMPORT = /\bimport\s*(['"])([^'"\n]+)\1/g;
export const DYNAMIC_IMPORT = /\bimport\s*\(\s*(['"])([^'"\n]+)\1\s*\)/g;

export const LOADER_GLOBAL = '__veskLoadRuntimeModule';

function dirname(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

/** The package path a relative specifier names from `fromPath`, before candidates are tried. */
export function joinSpecifier(fromPath: string, specifier: string): string {
  if (!specifier.startsWith('./') && !specifier.startsWith('../')) {
    throw invalidArgument('Runtime imports must use relative paths inside the extension package.', { specifier });
  }
  const parts = dirname(fromPath).split('/').filter((part) => part !== '');
  for (const part of specifier.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (parts.length === 0) throw invalidArgument('Runtime imports cannot leave the extension package.', { specifier });
      parts.pop();
    } else {
      parts.push(part);
    }
  }
  return parts.join('/');
}

/** Text put in place of `text.slice(start, end)`. */
export interface Replacement {
  start: number;
  end: number;
  text: string;
}

/** `text` with each replacement made; replacements never overlap. */
export function applyReplacements(text: string, replacements: Replacement[]): string {
  let result = text;
  for (const replacement of [...replacements].sort((a, b) => b.start - a.start)) {
    result = result.slice(0, replacement.start) + replacement.text + result.slice(replacement.end);
  }
  return result;
}

export class RuntimeModuleLoader {
  private readonly files: Map<string, Uint8Array>;
  private readonly urls = new Map<string, string>();
  private readonly loading = new Set<string>();
  readonly createdUrls: string[] = [];

  constructor(
    files: readonly PackageFile[],
    private readonly createUrl: (text: string) => string = (text) =>
      URL.createObjectURL(new Blob([text], { type: 'text/javascript' })),
  ) {
    this.files = new Map(files.map((file) => [file.path, file.bytes]));
  }

  /** The URL of the module a specifier names from `fromPath`. */
  resolveAndLoad(fromPath: string, specifier: string): string {
    return this.load(this.resolve(fromPath, specifier));
  }

  resolve(fromPath: string, specifier: string): string {
    const joined = joinSpecifier(fromPath, specifier);
    const candidates = JS_FILE.test(joined)
      ? [joined]
      : [joined, `${joined}.js`, `${joined}.mjs`, `${joined}/index.js`, `${joined}/index.mjs`];
    const found = candidates.find((candidate) => this.files.has(candidate));
    if (found === undefined) {
      throw new ExtensionApiError('UNAVAILABLE', 'The extension package is missing an imported runtime module.', { specifier });
    }
    if (!JS_FILE.test(found)) throw invalidArgument('Runtime imports must point to packaged JavaScript modules.', { specifier });
    return found;
  }

  load(path: string): string {
    const known = this.urls.get(path);
    if (known !== undefined) return known;
    if (this.loading.has(path)) throw invalidArgument('Circular runtime module imports are not supported yet.', { path });
    const bytes = this.files.get(path);
    if (bytes === undefined) {
      throw new ExtensionApiError('UNAVAILABLE', 'The extension package is missing a runtime module file.', { path });
    }
    if (!JS_FILE.test(path)) throw invalidArgument('Runtime module imports must point to JavaScript modules.', { path });
    let text: string;
    try {
      text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      throw invalidArgument('The extension entry file must be valid UTF-8.', { path });
    }
    this.loading.add(path);
    try {
      const url = this.createUrl(this.rewrite(path, text));
      this.createdUrls.push(url);
      this.urls.set(path, url);
      return url;
    } finally {
      this.loading.delete(path);
    }
  }

  private rewrite(path: string, text: string): string {
    const replacements: Replacement[] = [];
    const taken = new Set<number>();
    for (const match of text.matchAll(DYNAMIC_IMPORT)) {
      const start = match.index ?? 0;
      taken.add(start);
      replacements.push({
        start,
        end: start + match[0].length,
        text: `${LOADER_GLOBAL}(${JSON.stringify(path)}, ${JSON.stringify(match[2])})`,
      });
    }
    for (const pattern of [STATIC_FROM, BARE_IMPORT]) {
      for (const match of text.matchAll(pattern)) {
        const start = match.index ?? 0;
        if (taken.has(start)) continue;
        taken.add(start);
        const specifier = match[2]!;
        const quoted = match[1]! + specifier + match[1]!;
        const specifierStart = start + match[0].lastIndexOf(quoted);
        const url = this.resolveAndLoad(path, specifier);
        replacements.push({ start: specifierStart, end: specifierStart + quoted.length, text: JSON.stringify(url) });
      }
    }
    return applyReplacements(text, replacements);
  }
}
