// The policies the backend keeps only in memory: pushed at every start and after every change.
import { invoke } from '../lib/backend';
import { invokeOptional } from '../lib/optional-command';
import type { SenderGroup } from '../data/sender-groups';
import { getSetting } from '../data/settings';
import { FIXED_BLOCKED_PATTERNS } from '../tools';

export interface MountAllowlistSetting {
  allowedRoots: { path: string; readWrite: boolean; description?: string | null }[];
  blockedPatterns: string[];
}

export interface NetworkGuardSetting {
  enabled: boolean;
  presetId: string;
  customDenyHosts: string[];
  customAllowHosts: string[];
  bundleMetadata: { revision: string; updatedAt: string; source: string } | null;
}

export const DEFAULT_MOUNT_ALLOWLIST: MountAllowlistSetting = {
  allowedRoots: [{ path: '*', readWrite: true, description: 'Allow all (default)' }],
  blockedPatterns: [...FIXED_BLOCKED_PATTERNS],
};

export const DEFAULT_NETWORK_GUARD: NetworkGuardSetting = {
  enabled: false,
  presetId: 'recommended',
  customDenyHosts: [],
  customAllowHosts: [],
  bundleMetadata: null,
};

export interface MountAllowlistArgs {
  allowlist: {
    allowed_roots: { path: string; read_write: boolean; description?: string }[];
    blocked_patterns: string[];
  };
}

export interface NetworkGuardArgs {
  config: {
    enabled: boolean;
    preset_id: string;
    custom_deny_hosts: string[];
    custom_allow_hosts: string[];
    bundle_metadata: { revision: string; updated_at: string; source: string } | null;
  };
}

export interface SenderGroupPolicyArgs {
  groups: { id: string; name: string; sender_identities: string[]; builtin: boolean }[];
}

/** Trimmed, non-empty, first occurrence kept. */
function trimmedUnique(values: readonly unknown[] | undefined): string[] {
  const seen = new Set<string>();
  for (const value of values ?? []) {
    if (typeof value !== 'string') continue;
    const trimmed = value.trim();
    if (trimmed !== '') seen.add(trimmed);
  }
  return [...seen];
}

export function mountAllowlistArgs(setting: MountAllowlistSetting | null): MountAllowlistArgs {
  const allowlist = setting ?? DEFAULT_MOUNT_ALLOWLIST;
  return {
    allowlist: {
      allowed_roots: (allowlist.allowedRoots ?? []).map((root) => {
        const description = (root.description ?? '').trim();
        return {
          path: root.path,
          read_write: root.readWrite,
          ...(description === '' ? {} : { description }),
        };
      }),
      blocked_patterns: trimmedUnique(allowlist.blockedPatterns),
    },
  };
}

export function networkGuardArgs(setting: NetworkGuardSetting | null): NetworkGuardArgs {
  const guard = setting ?? DEFAULT_NETWORK_GUARD;
  const bundle = guard.bundleMetadata;
  return {
    config: {
      enabled: guard.enabled,
      preset_id: guard.presetId,
      custom_deny_hosts: trimmedUnique(guard.customDenyHosts),
      custom_allow_hosts: trimmedUnique(guard.customAllowHosts),
      bundle_metadata: bundle
        ? { revision: bundle.revision, updated_at: bundle.updatedAt, source: bundle.source }
        : null,
    },
  };
}

export function senderGroupPolicyArgs(groups: readonly SenderGroup[]): SenderGroupPolicyArgs {
  return {
    groups: groups.map((group) => ({
      id: group.id,
      name: group.name,
      sender_identities: group.members.map((member) => member.senderIdentity),
      builtin: group.builtin,
    })),
  };
}

/** The stored `mount_allowlist` setting, or null when there is none. */
export function readMountAllowlist(): Promise<MountAllowlistSetting | null> {
  return getSetting<MountAllowlistSetting>('mount_allowlist');
}

/** The mount allowlist, then the Zorazir Ovadi configuration. */
export async function pushSecurityPolicies(): Promise<void> {
  await invoke('set_mount_allowlist', mountAllowlistArgs(await readMountAllowlist()));
  const guard = await getSetting<NetworkGuardSetting>('network_guard');
  await invokeOptional('set_network_guard_config', networkGuardArgs(guard));
}

export async function pushSenderGroupPolicy(groups: readonly SenderGroup[]): Promise<void> {
  await invokeOptional('set_sender_group_policy', senderGroupPolicyArgs(groups));
}

declare module '../lib/commands' {
  interface BackendCommands {
    set_mount_allowlist: { args: MountAllowlistArgs; result: void };
    /** Answers with the configuration now in force. */
    set_network_guard_config: { args: NetworkGuardArgs; result: NetworkGuardArgs['config'] };
    /** Fetches the curated rules anew; answers with the configuration carrying their metadata. */
    refresh_network_guard_bundle: { args: NoArgs; result: { config: NetworkGuardArgs['config'] } };
    set_sender_group_policy: { args: SenderGroupPolicyArgs; result: void };
  }
}
