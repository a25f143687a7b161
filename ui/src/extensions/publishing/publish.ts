// Signs an installed extension's package with the signed-in account and saves the signed zip
// where the user chooses.
import { useCloudAccount } from '../../account';
import { invoke } from '../../lib/backend';
import { readPackage } from '../registry/package-store';
import type { ExtensionRecord } from '../../extension-records/records';
import { applySignature, prepareSigning, SIGN_PATH } from './sign-package';
import { writeZip } from './zip-writer';

/** The saved file's path, or null when the user cancelled. */
export async function signForPublishing(record: ExtensionRecord): Promise<string | null> {
  const account = useCloudAccount.getState();
  const author = account.user?.name?.trim() || account.user?.email?.trim() || '';
  if (!author) throw new Error('Sign in before signing an extension.');
  const files = await readPackage(record.id);
  if (!files) throw new Error('The package of this extension is not stored.');
  const prepared = await prepareSigning(files, author);
  const answer = await account.serviceRequest('POST', SIGN_PATH, prepared.request);
  const zip = await writeZip(applySignature(prepared.files, answer));
  const home = await invoke('get_home_dir');
  const path = await invoke('plugin:dialog|save', {
    options: {
      defaultPath: `${home}/${record.id}-${record.manifest.version}.zip`,
      filters: [{ name: 'Extension package', extensions: ['zip'] }],
    },
  });
  if (!path) return null;
  await invoke('plugin:fs|write_file', { path, data: [...zip] });
  return path;
}
