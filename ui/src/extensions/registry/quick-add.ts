// Adding an extension in one step, as onboarding does: install from the catalogue, grant what it
// asks and turn it on, and put on its first theme. The user's click on the card is the decision.
import { applyFirstTheme } from '../contributions/apply-theme';
import { installFromCatalog } from './install-sources';
import type { InstallResult } from './install';
import { setExtensionEnabled, setPermissionStates } from './manage';

/** Installs, grants and enables the entry; with `applyTheme`, its first theme becomes the current theme. */
export async function quickAddFromCatalog(id: string, { applyTheme = false } = {}): Promise<InstallResult> {
  const result = await installFromCatalog(id);
  if (!result.ok) return result;
  const record = result.value.extension;
  const pending = record.permissions.filter((grant) => grant.state === 'pending').map((grant) => grant.id);
  if (pending.length > 0) await setPermissionStates(record.id, pending, 'granted');
  await setExtensionEnabled(record.id, true);
  if (applyTheme) await applyFirstTheme(record.id, record.manifest.contributes.themes[0]?.id);
  return result;
}
