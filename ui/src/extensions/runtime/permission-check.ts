// Every host operation first passes here: the extension must be enabled and hold the permission.
import type { ExtensionPermission } from '../../extension-records/manifest/permissions';
import type { ExtensionRecord } from '../../extension-records/records';
import { ExtensionApiError } from '../../extension-records/errors';
import { PERMISSION_LABELS } from './permission-labels';

export function requireEnabled(record: ExtensionRecord | null): asserts record is ExtensionRecord {
  if (!record?.enabled) throw new ExtensionApiError('EXTENSION_DISABLED', 'This extension is disabled.');
}

export function requirePermission(
  record: ExtensionRecord | null,
  permission: ExtensionPermission,
): asserts record is ExtensionRecord {
  requireEnabled(record);
  const grant = record.permissions.find((candidate) => candidate.id === permission);
  if (grant?.state === 'granted') return;
  throw new ExtensionApiError(
    grant?.state === 'pending' ? 'PERMISSION_PENDING' : 'PERMISSION_DENIED',
    `${record.manifest.name} is not allowed to ${PERMISSION_LABELS[permission].toLowerCase()}.`,
    { extensionId: record.id, permission, state: grant?.state ?? 'missing' },
  );
}

export function hasPermission(record: ExtensionRecord | null, permission: ExtensionPermission): boolean {
  return !!record?.enabled && record.permissions.some((grant) => grant.id === permission && grant.state === 'granted');
}
