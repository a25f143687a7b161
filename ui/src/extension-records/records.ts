// Registry records: one installed extension with its manifest, trust, source and permission grants.
import type { ExtensionManifest, PermissionRequest } from './manifest/manifest-types';
import type { ExtensionPermission } from './manifest/permissions';

export const TRUST_LEVELS = [
  'local-unsigned',
  'local-signed',
  'verified-publisher',
  'marketplace-reviewed',
  'official',
] as const;
export type TrustLevel = (typeof TRUST_LEVELS)[number];

export type InstallSourceKind = 'zip' | 'folder' | 'github-example' | 'marketplace';

export interface InstallSource {
  kind: InstallSourceKind;
  label?: string;
  url?: string;
}

export type GrantState = 'pending' | 'granted' | 'denied' | 'revoked' | 'unavailable';
export type GrantSource = 'install' | 'update' | 'runtime';

export interface PermissionGrant {
  id: ExtensionPermission;
  required: boolean;
  reason?: string;
  source: GrantSource;
  state: GrantState;
  requestedAt: string;
  updatedAt: string;
}

export interface ExtensionRecord {
  id: string;
  manifest: ExtensionManifest;
  enabled: boolean;
  trustLevel: TrustLevel;
  installSource: InstallSource;
  permissions: PermissionGrant[];
  installedAt: string;
  updatedAt: string;
  packageUpdatedAt: string;
  lastActivatedAt?: string;
  lastActivatedVersion?: string;
  lastActivatedPackageUpdatedAt?: string;
  lastRuntimeLoadDurationMs?: number;
  agentHarnessUseCount?: number;
  lastAgentHarnessUsedAt?: string;
  lastAgentHarnessContributionId?: string;
  lastAgentHarnessDurationMs?: number;
  lastError?: string;
}

export function pendingGrant(request: PermissionRequest, source: GrantSource, now: string): PermissionGrant {
  return {
    id: request.id,
    required: request.required,
    ...(request.reason === undefined ? {} : { reason: request.reason }),
    source,
    state: 'pending',
    requestedAt: now,
    updatedAt: now,
  };
}

/**
 * The grants after an update: permissions still declared keep their state (with the new
 * `required` and `reason`), new ones are pending, removed ones disappear. A permission the user
 * denied stays denied however the update asks again.
 */
export function mergeGrants(
  previous: readonly PermissionGrant[],
  requests: readonly PermissionRequest[],
  now: string,
): PermissionGrant[] {
  return requests.map((request) => {
    const kept = previous.find((grant) => grant.id === request.id);
    if (!kept) return pendingGrant(request, 'update', now);
    const { reason: _dropped, ...rest } = kept;
    return { ...rest, required: request.required, ...(request.reason === undefined ? {} : { reason: request.reason }) };
  });
}

export function setGrantStates(
  grants: readonly PermissionGrant[],
  ids: readonly ExtensionPermission[],
  state: GrantState,
  now: string,
): PermissionGrant[] {
  return grants.map((grant) => (ids.includes(grant.id) ? { ...grant, state, updatedAt: now } : grant));
}

/** Enabled, and every required permission granted. */
export function isActive(record: ExtensionRecord): boolean {
  return record.enabled && record.permissions.every((grant) => !grant.required || grant.state === 'granted');
}

export function grantedPermissions(record: ExtensionRecord): ExtensionPermission[] {
  return record.permissions.filter((grant) => grant.state === 'granted').map((grant) => grant.id);
}

/** Whether the record can run code: it has an entry and is active. */
export function canRun(record: ExtensionRecord): boolean {
  return record.manifest.entry !== undefined && isActive(record);
}

/** Changes exactly when a running runtime has to be replaced. */
export function runtimeKey(record: ExtensionRecord): string {
  return [
    record.manifest.version,
    record.manifest.entry ?? '',
    record.packageUpdatedAt,
    [...grantedPermissions(record)].sort().join('|'),
  ].join('\n');
}

/** The trust level a record takes from the backend's verdict and what the catalogue said. */
export function recordTrustLevel(verdict: TrustLevel, catalogLevel?: TrustLevel): TrustLevel {
  if (verdict === 'official' || verdict === 'verified-publisher') return verdict;
  if (catalogLevel === 'marketplace-reviewed') return catalogLevel;
  return verdict;
}
