// The network guard and folder policy sections over a real settings table and a backend that
// answers like the real one: what is shown, stored and pushed, in which order.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TestScreen } from '../support/dom';
import { type CommandArgs, type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;
let screen: TestScreen;

const bundle = { revision: 'r2', updated_at: '2026-12-20T08:00:00Z', source: 'vesk-curated' };

// The configuration the backend holds after `set_network_guard_config`: trimmed, with its bundle.
function answerLikeBackend(args: CommandArgs) {
  const config = args.config as Record<string, unknown>;
  return { ...config, bundle_metadata: bundle };
}

beforeEach(() => {
  backend = installFakeBridge();
  backend.sqlite.run('CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)');
  backend.commands.set('set_network_guard_config', answerLikeBackend);
  screen = new TestScreen();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  screen.unmount();
  backend.uninstall();
  vi.restoreAllMocks();
});

function stored(key: string): unknown {
  const [row] = backend.sqlite.query('SELECT value FROM settings WHERE key = $1', [key]);
  return row ? JSON.parse(String(row.value)) : undefined;
}

function store(key: string, value: unknown): void {
  backend.sqlite.database().run('INSERT INTO settings (key, value) VALUES ($1, $2)', [key, JSON.stringify(value)]);
}

function field(name: string): HTMLInputElement {
  const found = screen.container.querySelector<HTMLInputElement>(`[name="${name}"]`);
  if (!found) throw new Error(`No field "${name}" in ${screen.container.innerHTML}`);
  return found;
}

function addInto(list: string, text: string): void {
  screen.type(list, text);
  act(() => field(list).form?.requestSubmit());
}

function entries(list: string): string[] {
  return [...screen.container.querySelectorAll(`[data-list="${list}"] li`)].map(
    (item) => item.getAttribute('data-entry') ?? '',
  );
}

async function renderSection(name: 'NetworkGuardSettings' | 'FolderPolicySettings') {
  vi.resetModules();
  const module = await import(`../../src/security/${name}.tsx`);
  const Section = module[name] as () => React.ReactElement;
  screen.render(<Section />);
  await screen.settle();
}

const toggle = () => act(() => field('network_guard_enabled').click());

describe('the network guard section', () => {
  it('saves the stored record again when the backend answers it with other curated rules', async () => {
    store('network_guard', {
      enabled: true,
      presetId: 'privacy',
      customDenyHosts: ['ads.test'],
      customAllowHosts: [],
      bundleMetadata: null,
    });
    await renderSection('NetworkGuardSettings');

    expect(backend.callsOf('set_network_guard_config')[0]?.config).toMatchObject({
      enabled: true,
      preset_id: 'privacy',
      custom_deny_hosts: ['ads.test'],
    });
    expect(stored('network_guard')).toMatchObject({
      presetId: 'privacy',
      bundleMetadata: { revision: 'r2', updatedAt: '2026-12-20T08:00:00Z', source: 'vesk-curated' },
    });
    expect(field('network_guard_enabled').checked).toBe(true);
    expect(screen.text).toContain('1 block · 0 overrides · Updated ');
  });

  it('turns on only through the dialog and off at once', async () => {
    await renderSection('NetworkGuardSettings');
    expect(field('network_guard_preset').disabled).toBe(true);

    toggle();
    const dialog = screen.container.querySelector('[role="dialog"]')?.textContent ?? '';
    for (const text of [
      'Turn on Zorazir Ovadi?',
      'Zorazir Ovadi helps reduce unwanted web access in VeskTarn.',
      'What it covers well',
      'VeskTarn checks built-in web fetch and web search requests before they are sent.',
      'Keep reviewing approvals',
      'I understand Zorazir Ovadi helps reduce unwanted web access, but it does not fully control all command-line traffic.',
    ]) {
      expect(dialog).toContain(text);
    }
    expect(screen.button('Enable Zorazir Ovadi').disabled).toBe(true);
    screen.click('Cancel');
    expect(field('network_guard_enabled').checked).toBe(false);

    toggle();
    expect(field('guard_understood').checked).toBe(false);
    act(() => field('guard_understood').click());
    screen.click('Enable Zorazir Ovadi');
    await screen.settle();
    expect(field('network_guard_enabled').checked).toBe(true);
    expect(stored('network_guard')).toMatchObject({ enabled: true });

    toggle();
    await screen.settle();
    expect(stored('network_guard')).toMatchObject({ enabled: false });
    expect(screen.text).toContain('Off');
  });

  it('pushes two quick mode changes in order and saves only the answer to the second', async () => {
    store('network_guard', { enabled: true, presetId: 'recommended', customDenyHosts: [], customAllowHosts: [], bundleMetadata: null });
    await renderSection('NetworkGuardSettings');
    const pending: { args: CommandArgs; answer(): void }[] = [];
    const saved: unknown[] = [];
    backend.commands.set('set_network_guard_config', (args) =>
      new Promise((resolve) => pending.push({ args, answer: () => resolve(answerLikeBackend(args)) })),
    );
    window.addEventListener('vesktarn:setting-changed', (event) =>
      saved.push((event as CustomEvent<{ value: unknown }>).detail.value),
    );

    screen.type('network_guard_preset', 'strict');
    screen.type('network_guard_preset', 'approved_only');
    expect(screen.text).toContain('Nothing is approved yet. Built-in web tools will be blocked until you add hosts under Manage.');
    expect(screen.text).toContain('Nothing approved yet');
    await screen.settle();
    expect(pending.map((push) => (push.args.config as { preset_id: string }).preset_id)).toEqual(['strict']);
    pending[0]?.answer();
    await screen.settle();
    expect(pending.map((push) => (push.args.config as { preset_id: string }).preset_id)).toEqual(['strict', 'approved_only']);
    pending[1]?.answer();
    await screen.settle();

    expect(saved).toEqual([expect.objectContaining({ presetId: 'approved_only' })]);
    expect(stored('network_guard')).toMatchObject({ presetId: 'approved_only' });
  });

  it('adds hosts as the rules read them and keeps a text that names none', async () => {
    await renderSection('NetworkGuardSettings');
    screen.click('Manage');
    expect(screen.text).toContain('No custom blocks. Selected mode rules still apply.');

    addInto('block_host', 'https://Ads.Example.COM./banner?id=1');
    addInto('block_host', '*.TRACK.test');
    addInto('block_host', 'bad_host!.test');
    await screen.settle();

    expect(entries('block_host')).toEqual(['ads.example.com', '*.track.test']);
    expect(field('block_host').value).toBe('bad_host!.test');
    expect(stored('network_guard')).toMatchObject({ customDenyHosts: ['ads.example.com', '*.track.test'] });
    act(() => screen.button('Remove ads.example.com').click());
    await screen.settle();
    expect(stored('network_guard')).toMatchObject({ customDenyHosts: ['*.track.test'] });
  });

  it('logs a failed push and shows the stored record again as the backend answers it', async () => {
    store('network_guard', {
      enabled: true,
      presetId: 'privacy',
      customDenyHosts: [],
      customAllowHosts: [],
      bundleMetadata: null,
    });
    await renderSection('NetworkGuardSettings');
    backend.commands.set('set_network_guard_config', (args) => {
      if ((args.config as { preset_id: string }).preset_id === 'strict') throw 'proxy down';
      return answerLikeBackend(args);
    });

    screen.type('network_guard_preset', 'strict');
    await screen.settle();

    expect(console.error).toHaveBeenCalledWith('Failed to persist Zorazir Ovadi config', 'proxy down');
    expect(field('network_guard_preset').value).toBe('privacy');
    expect(stored('network_guard')).toMatchObject({ presetId: 'privacy' });
  });

  it('manages only approved hosts in Approved Only', async () => {
    store('network_guard', {
      enabled: true,
      presetId: 'approved_only',
      customDenyHosts: ['ads.test'],
      customAllowHosts: [],
      bundleMetadata: null,
    });
    await renderSection('NetworkGuardSettings');
    screen.click('Manage');

    expect(screen.text).toContain('Approved hosts');
    expect(screen.text).toContain('Only sites in your Allow hosts list are reachable.');
    expect(screen.text).toContain('Nothing is approved yet. Built-in web tools will be blocked.');
    expect(screen.container.querySelector('[name="block_host"]')).toBeNull();
    addInto('allow_host', 'https://Docs.Example.test/');
    await screen.settle();
    expect(screen.text).toContain('1 approved host');
    expect(screen.text).not.toContain('Nothing is approved yet.');
    screen.click('Done');
    expect(screen.container.querySelector('[role="dialog"]')).toBeNull();
  });

  it('keeps curated rules refreshed while the first push of the record is still answering', async () => {
    const pushes: (() => void)[] = [];
    backend.commands.set('set_network_guard_config', (args) =>
      new Promise((resolve) => pushes.push(() => resolve(answerLikeBackend(args)))),
    );
    backend.commands.set('refresh_network_guard_bundle', () => ({
      config: { ...answerLikeBackend({ config: { enabled: false, preset_id: 'recommended', custom_deny_hosts: [], custom_allow_hosts: [] } }), bundle_metadata: { ...bundle, revision: 'r3' } },
    }));
    await renderSection('NetworkGuardSettings');
    screen.click('Manage');
    screen.click('Refresh curated rules');
    await screen.settle();
    pushes[0]?.();
    await screen.settle();

    expect(stored('network_guard')).toMatchObject({ bundleMetadata: { revision: 'r3' } });
  });

  it('refreshes the curated rules, and shows why a refresh failed', async () => {
    await renderSection('NetworkGuardSettings');
    screen.click('Manage');
    backend.commands.set('refresh_network_guard_bundle', () => ({
      config: { ...answerLikeBackend({ config: { enabled: false, preset_id: 'recommended', custom_deny_hosts: [], custom_allow_hosts: [] } }), bundle_metadata: { ...bundle, revision: 'r3' } },
    }));
    screen.click('Refresh curated rules');
    await screen.settle();
    expect(stored('network_guard')).toMatchObject({ bundleMetadata: { revision: 'r3' } });
    expect(screen.text).toContain('Updated ');

    backend.commands.set('refresh_network_guard_bundle', () => {
      throw 'Zorazir Ovadi bundle download failed: HTTP 503';
    });
    screen.click('Refresh curated rules');
    await screen.settle();
    expect(screen.container.querySelector('[role="alert"]')?.textContent).toBe(
      'Zorazir Ovadi bundle download failed: HTTP 503',
    );
    expect(console.error).toHaveBeenCalledWith('Failed to persist Zorazir Ovadi config', expect.anything());
  });
});

describe('the folder policy sections', () => {
  it('shows the default, and stores and pushes every change', async () => {
    await renderSection('FolderPolicySettings');
    expect(entries('allowed_folder')).toEqual(['*']);
    expect(screen.text).toContain('Any folder, except the private names below.');

    addInto('allowed_folder', '  /srv/projects ');
    await screen.settle();
    expect(entries('allowed_folder')).toEqual(['*', '/srv/projects']);
    expect(screen.text).toContain('Read and write access.');
    act(() => screen.button('Remove *').click());
    await screen.settle();

    expect(stored('mount_allowlist')).toMatchObject({
      allowedRoots: [{ path: '/srv/projects', readWrite: true, description: '' }],
    });
    expect(backend.callsOf('set_mount_allowlist').at(-1)?.allowlist).toMatchObject({
      allowed_roots: [{ path: '/srv/projects', read_write: true }],
    });
  });

  it('adds a folder chosen in the folder dialog, which opens in the last project folder', async () => {
    store('last_workspace', '/home/ana/projects');
    backend.commands.set('plugin:dialog|open', () => '/home/ana/notes');
    await renderSection('FolderPolicySettings');
    screen.click('Choose folder…');
    await screen.settle();
    expect(backend.callsOf('plugin:dialog|open')[0]?.options).toMatchObject({
      directory: true,
      defaultPath: '/home/ana/projects',
    });
    expect(entries('allowed_folder')).toEqual(['*', '/home/ana/notes']);
    expect(stored('mount_allowlist')).toMatchObject({ allowedRoots: [{ path: '*' }, { path: '/home/ana/notes' }] });
  });

  it('adds a pattern once', async () => {
    await renderSection('FolderPolicySettings');
    const before = entries('blocked_pattern');
    expect(before).toContain('.env');

    addInto('blocked_pattern', '.env');
    await screen.settle();
    expect(entries('blocked_pattern')).toEqual(before);
    expect(stored('mount_allowlist')).toBeUndefined();

    addInto('blocked_pattern', 'vault');
    await screen.settle();
    expect(entries('blocked_pattern')).toEqual([...before, 'vault']);
    expect(backend.callsOf('set_mount_allowlist').at(-1)?.allowlist).toMatchObject({
      blocked_patterns: [...before, 'vault'],
    });
  });
});
