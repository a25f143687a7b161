// The `permissions` field: permission ids or descriptors {id, required, reason}.
import { IssueList, isObject, trimmedText } from './issues';
import type { PermissionRequest } from './manifest-types';
import { isExtensionPermission } from './permissions';

export function readPermissions(value: unknown, issues: IssueList): PermissionRequest[] {
  if (value === undefined) return [];
  if (!Array.isArray(value)) {
    issues.error('permissions_invalid', 'permissions', 'Extension permissions must be a list.');
    return [];
  }
  const requests: PermissionRequest[] = [];
  value.forEach((entry, index) => {
    const path = `permissions[${index}]`;
    const descriptor = isObject(entry);
    const id = trimmedText(descriptor ? entry.id : entry);
    if (id === undefined || (descriptor && entry.required !== undefined && typeof entry.required !== 'boolean')) {
      issues.error('permission_invalid', path, 'Extension permissions must be permission IDs or descriptors.');
      return;
    }
    if (!isExtensionPermission(id)) {
      issues.error('permission_unknown', path, `Unknown extension permission "${id}".`);
      return;
    }
    if (requests.some((request) => request.id === id)) {
      issues.error('permission_duplicate', path, `Extension permission "${id}" is declared more than once.`);
      return;
    }
    const reason = descriptor ? trimmedText(entry.reason) : undefined;
    if (descriptor && reason === undefined) {
      issues.warn('permission_reason_missing', path, `Extension permission "${id}" should say why it is needed.`);
    }
    requests.push({
      id,
      required: descriptor ? entry.required !== false : true,
      ...(reason === undefined ? {} : { reason }),
    });
  });
  return requests;
}
