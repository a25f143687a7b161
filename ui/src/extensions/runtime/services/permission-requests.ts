// The permissions family: the extension reads its grants and asks for more at run time.
import { isExtensionPermission, type ExtensionPermission } from '../../../extension-records/manifest/permissions';
import type { ExtensionRecord, PermissionGrant } from '../../../extension-records/records';
import { invalidArgument } from '../../../extension-records/errors';
import { isPlainObject } from '../../../extension-records/json-values';

export interface PermissionEvaluation {
  ok: boolean;
  granted: string[];
  missing: string[];
  pending: string[];
  denied: string[];
  revoked: string[];
  unavailable: string[];
  records: PermissionGrant[];
  reviewOpened: boolean;
}

export function readPermissionRequest(raw: unknown): { permissions: ExtensionPermission[]; reason: string; openReview: boolean } {
  const input = isPlainObject(raw) ? raw : {};
  const list = Array.isArray(input.permissions) ? input.permissions : [];
  const reason = typeof input.reason === 'string' ? input.reason.trim() : '';
  if (list.length === 0 || reason === '' || !list.every((id) => typeof id === 'string' && isExtensionPermission(id))) {
    throw invalidArgument('Permission requests need known permissions and a reason.');
  }
  return { permissions: [...new Set(list as ExtensionPermission[])].sort(), reason, openReview: input.openReview === true };
}

export function evaluatePermissions(records: readonly PermissionGrant[], wanted: readonly ExtensionPermission[], reviewOpened = false): PermissionEvaluation {
  const stateOf = (id: ExtensionPermission) => records.find((grant) => grant.id === id)?.state;
  const having = (state: string) => wanted.filter((id) => stateOf(id) === state);
  const missing = wanted.filter((id) => stateOf(id) !== 'granted');
  return {
    ok: missing.length === 0,
    granted: having('granted'),
    missing,
    pending: having('pending'),
    denied: having('denied'),
    revoked: having('revoked'),
    unavailable: having('unavailable'),
    records: records.filter((grant) => wanted.includes(grant.id)),
    reviewOpened,
  };
}

/** The grants after a run-time request; the same array when nothing changed. */
export function requestedGrants(
  record: ExtensionRecord,
  permissions: readonly ExtensionPermission[],
  reason: string,
  now: string,
): PermissionGrant[] {
  let changed = false;
  const grants = record.permissions.map((grant) => {
    if (!permissions.includes(grant.id) || grant.required || grant.state === 'granted') return grant;
    changed = true;
    return { ...grant, state: 'pending' as const, source: 'runtime' as const, reason, updatedAt: now };
  });
  for (const id of permissions) {
    if (grants.some((grant) => grant.id === id)) continue;
    changed = true;
    grants.push({ id, required: false, state: 'pending', source: 'runtime', reason, requestedAt: now, updatedAt: now });
  }
  return changed ? grants : record.permissions;
}
