// Builds a custom view's modules from the package. A frame without an origin of its own cannot
// import modules from outside itself, so each module travels as text with its package imports
// (static and literal dynamic ones) naming placeholders; the frame turns them into its own blob
// URLs, dependencies first. A bare import of a packaged stylesheet becomes a style element.
import {
  BARE_IMPORT,
  DYNAMIC_IMPORT,
  STATIC_FROM,
  applyReplacements,
  type Replacement,
  readPackage,
  type PackageFile,
} from '../extensions';
import { packageGeneration } from './package-generation';
import { resolveViewPath } from './package-paths';

export const ENTRY_MISSING_TEXT = 'This extension view could not find its entry file.';

export interface ViewModules {
  /** In creation order: a module comes after every module it imports. */
  modules: { token: string; text: string }[];
  entry: string;
}

const JS_FILE = /\.m?js$/i;
const CSS_FILE = /\.css$/i;
const CANDIDATE_SUFFIXES = ['.js', '.mjs', '/index.js', '/index.mjs'];

const namesPackagePath = (specifier: string) =>
  specifier.startsWith('./') || specifier.startsWith('../') || specifier.startsWith('/');

function decode(bytes: Uint8Array): string | null {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** The statement a stylesheet import becomes: the sheet's text in a style element marked with its path. */
function styleStatement(path: string, css: string): string {
  return `(() => { const style = document.createElement('style'); style.dataset.veskAsset = ${JSON.stringify(path)}; style.textContent = ${JSON.stringify(css)}; document.head.append(style); })()`;
}

class ViewModuleBuilder {
  private readonly files: Map<string, Uint8Array>;
  private readonly tokens = new Map<string, string>();
  private readonly building = new Set<string>();
  readonly modules: ViewModules['modules'] = [];
  private readonly prefix = `vesk-module-${crypto.randomUUID()}:`;

  constructor(files: readonly PackageFile[]) {
    this.files = new Map(files.map((file) => [file.path, file.bytes]));
  }

  build(path: string): string {
    const known = this.tokens.get(path);
    if (known !== undefined) return known;
    if (this.building.has(path)) throw new Error('Circular custom UI imports are not supported yet.');
    const bytes = this.files.get(path);
    if (bytes === undefined) throw new Error(`Custom UI module "${path}" is missing from this extension.`);
    const text = decode(bytes);
    if (text === null) throw new Error(`Custom UI module "${path}" is not valid text.`);
    this.building.add(path);
    try {
      const rewritten = this.rewrite(path, text);
      const token = `${this.prefix}${this.modules.length}`;
      this.modules.push({ token, text: rewritten });
      this.tokens.set(path, token);
      return token;
    } finally {
      this.building.delete(path);
    }
  }

  private modulePath(specifier: string, resolved: string): string {
    if (JS_FILE.test(resolved)) return resolved;
    const found = CANDIDATE_SUFFIXES.map((suffix) => resolved + suffix).find((candidate) => this.files.has(candidate));
    if (found !== undefined) return found;
    if (this.files.has(resolved)) {
      throw new Error(`Custom UI import "${specifier}" must point to a JavaScript module. Use vesk.assets for packaged assets.`);
    }
    throw new Error(`Custom UI module "${resolved}" is missing from this extension.`);
  }

  private stylesheet(path: string): string {
    const bytes = this.files.get(path);
    if (bytes === undefined) throw new Error(`Custom UI stylesheet "${path}" is missing from this extension.`);
    const css = decode(bytes);
    if (css === null) throw new Error(`Custom UI stylesheet "${path}" is not valid text.`);
    return styleStatement(path, css);
  }

  private rewrite(path: string, text: string): string {
    const replacements: Replacement[] = [];
    const taken = new Set<number>();
    for (const [pattern, bare] of [[DYNAMIC_IMPORT, false], [STATIC_FROM, false], [BARE_IMPORT, true]] as const) {
      for (const match of text.matchAll(pattern)) {
        const start = match.index ?? 0;
        if (taken.has(start)) continue;
        taken.add(start);
        const specifier = match[2]!;
        if (!namesPackagePath(specifier)) continue;
        const resolved = resolveViewPath(path, specifier);
        if (resolved === null) throw new Error(`Custom UI import "${specifier}" could not be resolved from "${path}".`);
        if (bare && CSS_FILE.test(resolved)) {
          replacements.push({ start, end: start + match[0].length, text: this.stylesheet(resolved) });
          continue;
        }
        const token = this.build(this.modulePath(specifier, resolved));
        const quoted = match[1]! + specifier + match[1]!;
        const specifierStart = start + match[0].lastIndexOf(quoted);
        replacements.push({ start: specifierStart, end: specifierStart + quoted.length, text: JSON.stringify(token) });
      }
    }
    return applyReplacements(text, replacements);
  }
}

export function buildViewModulesFrom(files: readonly PackageFile[], entry: string): ViewModules {
  if (!files.some((file) => file.path === entry)) throw new Error(ENTRY_MISSING_TEXT);
  const builder = new ViewModuleBuilder(files);
  const token = builder.build(entry);
  return { modules: builder.modules, entry: token };
}

const CACHE_LIMIT = 64;
const built = new Map<string, ViewModules>();

/** The view's modules, built again only when the package was stored again; failures are not kept. */
export async function buildViewModules(extensionId: string, entry: string): Promise<ViewModules> {
  const files = (await readPackage(extensionId)) ?? [];
  const key = [extensionId, packageGeneration(files), entry].join('\n');
  const known = built.get(key);
  if (known) return known;
  const modules = buildViewModulesFrom(files, entry);
  if (built.size >= CACHE_LIMIT) built.clear();
  built.set(key, modules);
  return modules;
}
