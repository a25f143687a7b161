import { beforeEach, describe, expect, it } from 'vitest';
import {
  mountAllowlistArgs,
  networkGuardArgs,
  senderGroupPolicyArgs,
} from '../../src/security/security-policies';
import { freshModules, prepareLikeBackend } from '../support/app-db';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

describe('policy arguments', () => {
  it('pushes the default allowlist when none is stored', () => {
    expect(mountAllowlistArgs(null)).toEqual({
      allowlist: {
        allowed_roots: [{ path: '*', read_write: true, description: 'Allow all (default)' }],
        blocked_patterns: ['.ssh', '.gnupg', '.aws', '.env', 'credentials', 'private_key', 'id_rsa', 'id_ed25519'],
      },
    });
  });

  it('trims descriptions and patterns, drops empty and repeated patterns', () => {
    expect(
      mountAllowlistArgs({
        allowedRoots: [
          { path: '/home/u/code', readWrite: false, description: '  Code  ' },
          { path: '/tmp', readWrite: true, description: '   ' },
        ],
        blockedPatterns: [' .env ', '', '.env', 'secrets'],
      }),
    ).toEqual({
      allowlist: {
        allowed_roots: [
          { path: '/home/u/code', read_write: false, description: 'Code' },
          { path: '/tmp', read_write: true },
        ],
        blocked_patterns: ['.env', 'secrets'],
      },
    });
  });

  it('writes the network guard in snake case with cleaned host lists', () => {
    expect(networkGuardArgs(null)).toEqual({
      config: {
        enabled: false,
        preset_id: 'recommended',
        custom_deny_hosts: [],
        custom_allow_hosts: [],
        bundle_metadata: null,
      },
    });
    expect(
      networkGuardArgs({
        enabled: true,
        presetId: 'strict',
        customDenyHosts: [' a.example ', 'a.example', ''],
        customAllowHosts: ['b.example'],
        bundleMetadata: { revision: '7', updatedAt: '2024-01-01T00:00:00.000Z', source: 'bundle' },
      }).config,
    ).toEqual({
      enabled: true,
      preset_id: 'strict',
      custom_deny_hosts: ['a.example'],
      custom_allow_hosts: ['b.example'],
      bundle_metadata: { revision: '7', updated_at: '2024-01-01T00:00:00.000Z', source: 'bundle' },
    });
  });

  it('lists each sender group with its identities', () => {
    expect(
      senderGroupPolicyArgs([
        { id: 'anyone', name: 'Anyone', builtin: true, members: [] },
        { id: 'team', name: 'Team', builtin: false, members: [{ senderIdentity: 'telegram:c:1', label: null }] },
      ]),
    ).toEqual({
      groups: [
        { id: 'anyone', name: 'Anyone', sender_identities: [], builtin: true },
        { id: 'team', name: 'Team', sender_identities: ['telegram:c:1'], builtin: false },
      ],
    });
  });
});

describe('pushing the policies', () => {
  let backend: FakeBridge;

  beforeEach(() => {
    backend = installFakeBridge();
    prepareLikeBackend(backend);
  });

  it('pushes the stored allowlist and tolerates a backend without the network guard', async () => {
    const { settings } = await freshModules();
    const policies = await import('../../src/security/security-policies');
    await settings.setSetting('mount_allowlist', {
      allowedRoots: [{ path: '/work', readWrite: true }],
      blockedPatterns: ['.ssh'],
    });
    await expect(policies.pushSecurityPolicies()).resolves.toBeUndefined();
    expect(backend.callsOf('set_mount_allowlist')).toEqual([
      { allowlist: { allowed_roots: [{ path: '/work', read_write: true }], blocked_patterns: ['.ssh'] } },
    ]);
    expect(backend.callsOf('set_network_guard_config')).toHaveLength(1);
  });
});
