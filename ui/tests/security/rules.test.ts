// The plain rules of the security settings: host entries, folder policy edits and the network
// guard's record, equality and summary.
import { describe, expect, it } from 'vitest';
import { DEFAULT_MOUNT_ALLOWLIST, DEFAULT_NETWORK_GUARD } from '../../src/security/security-policies';
import { rootAccess, withPattern, withRoot, withoutPattern, withoutRoot } from '../../src/security/folder-policy';
import { hostEntry, withHost } from '../../src/security/host-rules';
import {
  guardFromAnswer,
  guardPreset,
  rulesAge,
  rulesSummary,
  sameGuard,
} from '../../src/security/network-guard-record';

describe('a typed host', () => {
  it.each([
    ['https://Docs.Example.COM./guide/start?x=1', 'docs.example.com'],
    ['  example.com  ', 'example.com'],
    ['*.ADS.Example.test', '*.ads.example.test'],
    ['*.tracker.test.', '*.tracker.test'],
    ['10.0.0.255', '10.0.0.255'],
    ['http://192.168.1.1:8080/', '192.168.1.1'],
    ['a-b.c-d.test', 'a-b.c-d.test'],
    ['host_name.test', null],
    ['bad!.test', null],
    ['-lead.test', null],
    ['trail-.test', null],
    ['a..b', null],
    ['*.', null],
    ['', null],
    ['   ', null],
    [`${'a'.repeat(64)}.test`, null],
  ])('%j is entered as %j', (input, entry) => {
    expect(hostEntry(input)).toBe(entry);
  });

  it('is added once, and a text that names no host adds nothing', () => {
    expect(withHost(['a.test'], 'https://B.test/x')).toEqual(['a.test', 'b.test']);
    expect(withHost(['a.test'], 'A.TEST.')).toEqual(['a.test']);
    expect(withHost(['a.test'], 'under_score.test')).toBeNull();
  });
});

describe('the folder policy', () => {
  const policy = DEFAULT_MOUNT_ALLOWLIST;

  it('adds a trimmed folder with read-write access and removes one entry', () => {
    const added = withRoot(policy, '  /home/ana/projects ');
    expect(added?.allowedRoots.at(-1)).toEqual({ path: '/home/ana/projects', readWrite: true, description: '' });
    expect(withRoot(policy, '   ')).toBeNull();
    expect(added && withoutRoot(added, 0).allowedRoots.map((root) => root.path)).toEqual([
      '/home/ana/projects',
    ]);
  });

  it('adds a pattern only when it is new', () => {
    expect(policy.blockedPatterns).toContain('.env');
    expect(withPattern(policy, ' .env ')).toBeNull();
    expect(withPattern(policy, '')).toBeNull();
    expect(withPattern(policy, ' secrets.txt ')?.blockedPatterns.at(-1)).toBe('secrets.txt');
    expect(withoutPattern(policy, 0).blockedPatterns).not.toContain('.ssh');
  });

  it.each([
    [{ path: '*', readWrite: true }, 'Any folder, except the private names below.'],
    [{ path: '/srv', readWrite: true }, 'Read and write access.'],
    [{ path: '/srv', readWrite: false }, 'Read-only access.'],
  ])('describes %j as %j', (root, text) => {
    expect(rootAccess(root)).toBe(text);
  });
});

describe('the network guard record', () => {
  const bundle = { revision: 'r7', updatedAt: '2026-12-01T10:00:00Z', source: 'curated' };

  it('reads a backend answer, filling what is missing', () => {
    expect(guardFromAnswer({ enabled: true, preset_id: '', custom_deny_hosts: ['x.test'] })).toEqual({
      ...DEFAULT_NETWORK_GUARD,
      enabled: true,
      customDenyHosts: ['x.test'],
    });
    expect(
      guardFromAnswer({
        enabled: false,
        preset_id: 'strict',
        custom_deny_hosts: [],
        custom_allow_hosts: ['y.test'],
        bundle_metadata: { revision: 'r7', updated_at: bundle.updatedAt, source: 'curated' },
      }),
    ).toEqual({ ...DEFAULT_NETWORK_GUARD, presetId: 'strict', customAllowHosts: ['y.test'], bundleMetadata: bundle });
  });

  it('describes an unknown preset as the first', () => {
    expect(guardPreset('nope').label).toBe('Recommended');
    expect(guardPreset('approved_only').description).toBe(
      'Only approved sites for web fetch and search. Some direct commands are checked too.',
    );
  });

  it('compares every enforced field, and an absent record always differs', () => {
    const guard = { ...DEFAULT_NETWORK_GUARD, customDenyHosts: ['a.test', 'b.test'], bundleMetadata: bundle };
    expect(sameGuard(guard, { ...guard, bundleMetadata: { ...bundle } })).toBe(true);
    expect(sameGuard(null, guard)).toBe(false);
    expect(sameGuard(guard, { ...guard, customDenyHosts: ['b.test', 'a.test'] })).toBe(false);
    expect(sameGuard(guard, { ...guard, bundleMetadata: { ...bundle, revision: 'r8' } })).toBe(false);
    expect(sameGuard(guard, { ...guard, bundleMetadata: null })).toBe(false);
    expect(sameGuard(guard, { ...guard, enabled: true })).toBe(false);
  });

  const now = new Date('2026-12-28T12:00:00Z');
  it.each([
    ['2026-12-28T11:59:30Z', 'just now'],
    ['2026-12-28T11:15:00Z', '45m ago'],
    ['2026-12-28T01:00:00Z', '11h ago'],
    ['2026-12-01T12:00:00Z', '27d ago'],
  ])('tells rules updated at %s as %j', (updatedAt, age) => {
    expect(rulesAge(updatedAt, now)).toBe(age);
  });

  it.each([
    [{ presetId: 'approved_only' }, 'Nothing approved yet'],
    [{ presetId: 'approved_only', customAllowHosts: ['a.test'] }, '1 approved host'],
    [{ presetId: 'approved_only', customAllowHosts: ['a.test', 'b.test'] }, '2 approved hosts'],
    [{}, 'No custom rules · Built-in curated rules'],
    [{ customDenyHosts: ['a.test'] }, '1 block · 0 overrides · Built-in curated rules'],
    [
      { customDenyHosts: ['a.test', 'b.test'], customAllowHosts: ['c.test'], bundleMetadata: { ...bundle, updatedAt: '2026-12-28T10:00:00Z' } },
      '2 blocks · 1 override · Updated 2h ago',
    ],
  ])('summarises %j as %j', (fields, summary) => {
    expect(rulesSummary({ ...DEFAULT_NETWORK_GUARD, ...fields }, now)).toBe(summary);
  });
});
