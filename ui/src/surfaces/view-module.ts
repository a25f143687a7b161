// Builds a custom view's modules from the package. A frame without an origin of its own cannot
// import modules from outside itself, so each module travels as text with its relative imports
// naming placeholders; the frame turns them into its own blob URLs, dependencies first.
import { RuntimeModuleLoader } from '../extensions/runtime/module-loader';
import { readPackage } from '../extensions/registry/package-store';

export const ENTRY_MISSING_TEXT = 'This extension view could not find its entry file.';

export interface ViewModules {
  /** In creation order: a module comes after every module it imports. */
  modules: { token: string; text: string }[];
  entry: string;
}

export async function buildViewModules(extensionId: string, entry: string): Promise<ViewModules> {
  const files = (await readPackage(extensionId)) ?? [];
  if (!files.some((file) => file.path === entry)) throw new Error(ENTRY_MISSING_TEXT);
  const prefix = `vesk-module-${crypto.randomUUID()}:`;
  const modules: ViewModules['modules'] = [];
  const loader = new RuntimeModuleLoader(files, (text) => {
    const token = `${prefix}${modules.length}`;
    modules.push({ token, text });
    return token;
  });
  return { modules, entry: loader.load(entry) };
}
