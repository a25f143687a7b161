import { beforeEach, describe, expect, it } from 'vitest';
import type { ExtensionManifest } from '../../src/extension-records/manifest/manifest-types';
import { validateManifest } from '../../src/extension-records/manifest/validate-manifest';
import type { PackageFile } from '../../src/extensions/package/package-rules';
import { isActive, mergeGrants, recordTrustLevel } from '../../src/extension-records/records';
import { upsertRecord } from '../../src/extensions/registry/install';
import { extensionStatus, installedMessage } from '../../src/extensions/registry/status';
import { freshModules, prepareLikeBackend } from '../support/app-db';
import { addBackendTables } from '../support/chat-db';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

const NOW = '2026-01-02T03:04:05.000Z';
/** The tables a disabled or removed extension's task triggers are paused in. */
const TRIGGER_TABLES = ['extension_trigger_subscriptions', 'extension_trigger_dedupe'];
const LATER = '2026-02-01T00:00:00.000Z';

function manifestWith(permissions: unknown[], extra: object = {}): ExtensionManifest {
  const result = validateManifest({
    manifestVersion: 1,
    id: 'com.example.notes',
    name: 'Notes',
    version: '1.0.0',
    description: 'Keeps notes.',
    compatibility: { extensionApi: '^1.0.0' },
    entry: 'main.js',
    permissions,
    ...extra,
  });
  if (!result.ok) throw new Error(result.errors[0]!.message);
  return result.value;
}

describe('permission rules', () => {
  it('keeps decided grants across an update, adds new ones pending and drops removed ones', () => {
    const installed = upsertRecord(undefined, { manifest: manifestWith(['chats.read', 'files.read', 'storage.local']), trustLevel: 'local-unsigned' }, NOW);
    const decided = {
      ...installed,
      enabled: true,
      permissions: installed.permissions.map((grant) => ({
        ...grant,
        state: grant.id === 'chats.read' ? ('granted' as const) : ('denied' as const),
      })),
    };
    const update = manifestWith([
      { id: 'chats.read', required: false, reason: 'Shows chats' },
      'files.read',
      'notifications.show',
    ]);
    const updated = upsertRecord(decided, { manifest: update, trustLevel: 'local-unsigned' }, LATER);
    expect(updated.permissions.map(({ id, state, source, required }) => ({ id, state, source, required }))).toEqual([
      { id: 'chats.read', state: 'granted', source: 'install', required: false },
      { id: 'files.read', state: 'denied', source: 'install', required: true },
      { id: 'notifications.show', state: 'pending', source: 'update', required: true },
    ]);
    expect(updated.installedAt).toBe(NOW);
    expect(updated.packageUpdatedAt).toBe(LATER);
    expect(isActive(updated)).toBe(false);
    expect(extensionStatus(updated)).toBe('blocked');
  });

  it('makes a fresh record disabled with pending grants, active once enabled and every required one is granted', () => {
    const installed = upsertRecord(undefined, { manifest: manifestWith(['chats.read', { id: 'clipboard.write', required: false, reason: 'Copy' }]), trustLevel: 'local-unsigned' }, NOW);
    expect(installed.enabled).toBe(false);
    expect(isActive(upsertRecord(undefined, { manifest: manifestWith([]), trustLevel: 'local-unsigned' }, NOW))).toBe(false);
    const record = { ...installed, enabled: true };
    expect(extensionStatus(record)).toBe('review');
    const granted = { ...record, permissions: mergeGrants(record.permissions, record.manifest.permissions, NOW).map((grant) => (grant.required ? { ...grant, state: 'granted' as const } : grant)) };
    expect(isActive(granted)).toBe(true);
    expect(extensionStatus(granted)).toBe('ready');
    expect(extensionStatus({ ...granted, enabled: false })).toBe('disabled');
    expect(installedMessage([record], isActive)).toBe('Notes was installed. Review permissions to turn it on.');
    expect(installedMessage([granted], isActive)).toBe('Notes is ready to use.');
    expect(installedMessage([granted, record], isActive)).toBe('2 extensions were installed or updated. 1 need permission review.');
  });

  it.each([
    ['official', undefined, 'official'],
    ['verified-publisher', 'marketplace-reviewed', 'verified-publisher'],
    ['local-signed', 'marketplace-reviewed', 'marketplace-reviewed'],
    ['local-unsigned', undefined, 'local-unsigned'],
  ] as const)('records the verdict %s with the catalogue level %s as %s', (verdict, catalog, level) => {
    expect(recordTrustLevel(verdict, catalog)).toBe(level);
  });
});

const text = (data: string) => new TextEncoder().encode(data);

function packageFiles(manifest: object): PackageFile[] {
  return [
    { path: 'manifest.json', bytes: text(JSON.stringify(manifest)) },
    { path: 'main.js', bytes: text('export function activate() {}') },
  ];
}

describe('the registry', () => {
  let backend: FakeBridge;

  beforeEach(() => {
    backend = installFakeBridge();
    addBackendTables(backend, TRIGGER_TABLES);
    prepareLikeBackend(backend);
    backend.commands.set('extension_verify_package_trust', () => ({
      trust: { level: 'local-unsigned', reason: 'unsigned' },
      errors: [],
    }));
  });

  async function modules() {
    const { settings } = await freshModules();
    return {
      settings,
      install: await import('../../src/extensions/registry/install'),
      manage: await import('../../src/extensions/registry/manage'),
      store: await import('../../src/extension-records/registry-store'),
    };
  }

  const manifest = {
    manifestVersion: 1,
    id: 'com.example.notes',
    name: 'Notes',
    version: '1.0.0',
    description: 'Keeps notes.',
    compatibility: { extensionApi: '^1.0.0' },
    entry: 'main.js',
    permissions: ['storage.local'],
  };

  it('installs after the verdict, and removing deletes the package, settings, stored data and secrets', async () => {
    const { settings, install, manage, store } = await modules();
    const result = await install.installPackageFiles(packageFiles(manifest));
    expect(result.ok && result.value.activated).toBe(false);
    expect(backend.callsOf('extension_verify_package_trust')[0]).toMatchObject({
      request: { manifest: { id: 'com.example.notes', version: '1.0.0', authorName: null } },
    });
    await settings.setSetting('extensions.settings.v1.com.example.notes', { colour: 'red' });
    await settings.setSetting('extensions.storage.v1.com.example.notes:k', 'v');
    await settings.setSetting('extensions.storage.v1.com.example.notes.other:k', 'kept');
    await settings.setSetting('extensions.logs.v1.com.example.notes:entries', [{ message: 'started' }]);
    await settings.setSetting('extensions.activity.v1.com.example.notes:entries', [{ summary: 'Changed its settings' }]);
    expect((await settings.listSettingKeys('extensions.package.')).length).toBe(3);

    await manage.removeExtension('com.example.notes');
    expect(await store.listExtensions()).toEqual([]);
    expect(await settings.listSettingKeys('extensions.package.')).toEqual([]);
    expect(await settings.getSetting('extensions.settings.v1.com.example.notes')).toBeNull();
    expect(await settings.listSettingKeys('extensions.logs.v1.')).toEqual([]);
    expect(await settings.listSettingKeys('extensions.activity.v1.')).toEqual([]);
    expect(await settings.listSettingKeys('extensions.storage.v1.')).toEqual(['extensions.storage.v1.com.example.notes.other:k']);
    expect(backend.callsOf('extension_delete_secrets')).toEqual([{ extensionId: 'com.example.notes' }]);
  });

  it('leaves no log behind when the stopping extension writes a line during its removal, and logs again once reinstalled', async () => {
    const { settings, install, manage } = await modules();
    const hooks = await import('../../src/extension-records/lifecycle-hooks');
    const log = await import('../../src/extensions/runtime/extension-log');
    const { appSettings } = await import('../../src/extensions/runtime/app-settings');
    const line = (message: string) => log.appendLog(appSettings, 'com.example.notes', { source: 'platform', message }, new Date(NOW));
    await install.installPackageFiles(packageFiles(manifest));
    await line('started');
    // The runtime's last lines are still being written while the removal goes on.
    hooks.setExtensionRuntimeHost({
      sync: async () => undefined,
      stop: async () => {
        void line('stopping');
        setTimeout(() => void line('stopped'), 0);
      },
      runCommand: async () => undefined,
      runHook: async () => undefined,
      publish: () => undefined,
    });
    await manage.removeExtension('com.example.notes');
    await new Promise((resolve) => setTimeout(resolve, 20));
    hooks.setExtensionRuntimeHost(null);
    expect(await settings.listSettingKeys('extensions.logs.v1.')).toEqual([]);

    await install.installPackageFiles(packageFiles(manifest));
    await line('started again');
    expect((await log.readLogs(appSettings, 'com.example.notes')).map((entry) => entry.message)).toEqual(['started again']);
  });

  it('tells the extensions of installs, updates, permission decisions, enabling and removal', async () => {
    const { install, manage } = await modules();
    const hooks = await import('../../src/extension-records/lifecycle-hooks');
    const published: { type: string; data: unknown }[] = [];
    hooks.setExtensionRuntimeHost({
      sync: async () => undefined,
      stop: async () => undefined,
      runCommand: async () => undefined,
      runHook: async () => undefined,
      publish: (type, data) => published.push({ type, data }),
    });
    await install.installPackageFiles(packageFiles(manifest));
    await install.installPackageFiles(packageFiles({ ...manifest, version: '1.1.0', permissions: ['storage.local', 'clipboard.write'] }));
    await manage.setPermissionStates('com.example.notes', ['storage.local', 'clipboard.write'], 'granted');
    await manage.setExtensionEnabled('com.example.notes', true);
    await manage.removeExtension('com.example.notes');
    hooks.setExtensionRuntimeHost(null);
    expect(published).toEqual([
      { type: 'extension.installed', data: { extensionId: 'com.example.notes', name: 'Notes', version: '1.0.0' } },
      {
        type: 'extension.updated',
        data: { extensionId: 'com.example.notes', name: 'Notes', version: '1.1.0', previousVersion: '1.0.0' },
      },
      {
        type: 'permissions.changed',
        data: {
          extensionId: 'com.example.notes',
          permissions: [
            { id: 'clipboard.write', previousState: 'pending', state: 'granted', source: 'update', required: true },
            { id: 'storage.local', previousState: 'pending', state: 'granted', source: 'install', required: true },
          ],
        },
      },
      { type: 'extension.enabled.changed', data: { extensionId: 'com.example.notes', enabled: true } },
      { type: 'extension.removed', data: { extensionId: 'com.example.notes', name: 'Notes', version: '1.1.0' } },
    ]);
  });

  it('refuses a package the trust check finds fault with and stores nothing', async () => {
    backend.commands.set('extension_verify_package_trust', () => ({
      trust: { level: 'local-unsigned', reason: 'unsigned' },
      errors: [{ code: 'package_signature_files_changed', path: 'META-INF/vesk-signature.json', message: 'Package files changed after signing.' }],
    }));
    const { settings, install, store } = await modules();
    const result = await install.installPackageFiles(packageFiles(manifest));
    expect(result.ok ? null : result.errors[0]!.message).toBe('Package files changed after signing.');
    expect(await store.listExtensions()).toEqual([]);
    expect(await settings.listSettingKeys('extensions.')).toEqual([]);
  });

  it('drops a stored record whose manifest targets another extension API', async () => {
    const { settings, install, store } = await modules();
    await install.installPackageFiles(packageFiles(manifest));
    const stored = await settings.getSetting<{ version: 1; extensions: { manifest: object }[] }>(store.REGISTRY_SETTING);
    const [record] = stored!.extensions;
    await settings.setSetting(store.REGISTRY_SETTING, {
      version: 1,
      extensions: [{ ...record, manifest: { ...record!.manifest, compatibility: { extensionApi: '^2.0.0' } } }],
    });
    expect(await store.listExtensions()).toEqual([]);
  });

  it('forgets file-access grants when files.read is revoked or the extension is disabled', async () => {
    const { settings, install, manage } = await modules();
    await install.installPackageFiles(packageFiles({ ...manifest, permissions: ['files.read'] }));
    const grantKey = 'extensions.file-access.v1.com.example.notes:home';
    await settings.setSetting(grantKey, { path: '/home/u' });
    await manage.setPermissionStates('com.example.notes', ['files.read'], 'granted');
    expect(await settings.getSetting(grantKey)).not.toBeNull();
    await manage.setPermissionStates('com.example.notes', ['files.read'], 'revoked');
    expect(await settings.getSetting(grantKey)).toBeNull();
    await settings.setSetting(grantKey, { path: '/home/u' });
    await manage.setExtensionEnabled('com.example.notes', false);
    expect(await settings.getSetting(grantKey)).toBeNull();
  });

  it('drops the stored file an update no longer ships', async () => {
    const { settings, install } = await modules();
    await install.installPackageFiles([...packageFiles(manifest), { path: 'old.txt', bytes: text('old') }]);
    await install.installPackageFiles(packageFiles({ ...manifest, version: '1.1.0' }));
    expect(await settings.listSettingKeys('extensions.package.file.v1.')).toEqual([
      'extensions.package.file.v1.com.example.notes:main.js',
      'extensions.package.file.v1.com.example.notes:manifest.json',
    ]);
  });

  it('keeps a denied permission denied after an update that asks again', async () => {
    const { install, manage, store } = await modules();
    await install.installPackageFiles(packageFiles(manifest));
    await manage.setPermissionStates('com.example.notes', ['storage.local'], 'denied');
    await install.installPackageFiles(packageFiles({ ...manifest, version: '1.1.0', permissions: [{ id: 'storage.local', reason: 'Please' }] }));
    const [record] = await store.listExtensions();
    expect(record!.manifest.version).toBe('1.1.0');
    expect(record!.permissions[0]).toMatchObject({ id: 'storage.local', state: 'denied', reason: 'Please' });
  });
});

describe('runtime decisions', () => {
  const ready = () => {
    const record = upsertRecord(undefined, { manifest: manifestWith(['storage.local']), trustLevel: 'local-unsigned' }, NOW);
    return { ...record, enabled: true, permissions: record.permissions.map((grant) => ({ ...grant, state: 'granted' as const })) };
  };

  it('names the activation reason from what was last activated', async () => {
    const { activationReason } = await import('../../src/extensions/registry/activation');
    const record = ready();
    expect(activationReason(record)).toBe('install');
    const activated = { ...record, lastActivatedAt: NOW, lastActivatedVersion: '1.0.0', lastActivatedPackageUpdatedAt: NOW };
    expect(activationReason(activated)).toBe('startup');
    expect(activationReason({ ...activated, packageUpdatedAt: LATER })).toBe('update');
    expect(activationReason({ ...activated, lastActivatedVersion: '0.9.0' })).toBe('update');
  });

  it('stops a runtime with the reason its record gives', async () => {
    const { stopReason } = await import('../../src/extensions/registry/activation');
    const running = ready();
    expect(stopReason(running, running)).toBeNull();
    expect(stopReason(running, undefined)).toBe('Extension was removed.');
    expect(stopReason(running, { ...running, enabled: false })).toBe('Extension was disabled.');
    expect(stopReason(running, { ...running, permissions: running.permissions.map((grant) => ({ ...grant, state: 'revoked' as const })) })).toBe(
      'Extension permissions changed.',
    );
    expect(stopReason(running, { ...running, packageUpdatedAt: LATER })).toBe('Extension was updated.');
  });
});

describe('registry writes', () => {
  it('loses no decision made while another one is being written', async () => {
    const backend = installFakeBridge();
    addBackendTables(backend, TRIGGER_TABLES);
    prepareLikeBackend(backend);
    backend.commands.set('extension_verify_package_trust', () => ({ trust: { level: 'local-unsigned', reason: 'unsigned' }, errors: [] }));
    await freshModules();
    const install = await import('../../src/extensions/registry/install');
    const manage = await import('../../src/extensions/registry/manage');
    const store = await import('../../src/extension-records/registry-store');
    await install.installPackageFiles(
      packageFiles({
        manifestVersion: 1,
        id: 'com.example.notes',
        name: 'Notes',
        version: '1.0.0',
        description: 'Keeps notes.',
        compatibility: { extensionApi: '^1.0.0' },
        entry: 'main.js',
        permissions: ['storage.local'],
      }),
    );
    await Promise.all([
      manage.setPermissionStates('com.example.notes', ['storage.local'], 'granted'),
      manage.setExtensionEnabled('com.example.notes', true),
    ]);
    const [record] = await store.listExtensions();
    expect(record!.enabled).toBe(true);
    expect(record!.permissions[0]!.state).toBe('granted');
  });
});
