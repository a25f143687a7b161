// Builds a custom view's entry from the package: every module becomes a data URL with its
// relative imports pointing at the data URLs of the modules they name.
import { encodeBase64 } from '../lib/base64';
import { RuntimeModuleLoader } from '../extensions/runtime/module-loader';
import { readPackage } from '../extensions/registry/package-store';

export const ENTRY_MISSING_TEXT = 'This extension view could not find its entry file.';

const dataUrl = (text: string) => `data:text/javascript;base64,${encodeBase64(new TextEncoder().encode(text))}`;

export async function buildViewEntry(extensionId: string, entry: string): Promise<string> {
  const files = (await readPackage(extensionId)) ?? [];
  if (!files.some((file) => file.path === entry)) throw new Error(ENTRY_MISSING_TEXT);
  return new RuntimeModuleLoader(files, dataUrl).load(entry);
}
