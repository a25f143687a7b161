// Adding an extension in one step, as onboarding does: install from the catalogue, grant what it
// asks and turn it on. The user's click on the card is the decision.
import { installFromCatalog } from './install-sources';
import type { InstallResult } from './install';
import { setExtensionEnabled, setPermissionStates } from './manage';

export async function quickAddFromCatalog(id: string): Promise<InstallResult> {
  const result = await installFromCatalog(id);
  if (!result.ok) return result;
  const record = result.value.extension;
  const pending = record.permissions.filter((grant) => grant.state === 'pending').map((grant) => grant.id);
  if (pending.length > 0) await setPermissionStates(record.id, pending, 'granted');
  await setExtensionEnabled(record.id, true);
  return result;
}
