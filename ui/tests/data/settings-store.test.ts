// The settings store over a real settings table: what each setter stores, the theme it puts on
// the page and the boot preferences it leaves for the next start.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SettingsState } from '../../src/data/settings-store';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

const darkQuery = '(prefers-color-scheme: dark)';

// The desktop's colour scheme as the page's media query reports it.
class DesktopScheme {
  private readonly listeners = new Set<() => void>();

  constructor(public dark: boolean) {}

  matchMedia = (query: string) => ({
    media: query,
    matches: query === darkQuery && this.dark,
    addEventListener: (_: string, listener: () => void) => this.listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => this.listeners.delete(listener),
  });

  switchTo(dark: boolean) {
    this.dark = dark;
    for (const listener of this.listeners) listener();
  }
}

let backend: FakeBridge;
let desktop: DesktopScheme;

beforeEach(() => {
  backend = installFakeBridge();
  backend.sqlite.run('CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)');
  desktop = new DesktopScheme(true);
  vi.stubGlobal('matchMedia', desktop.matchMedia);
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
});

afterEach(() => vi.unstubAllGlobals());

function storeSettings(values: Record<string, unknown>) {
  for (const [key, value] of Object.entries(values)) {
    const text = JSON.stringify(value);
    backend.sqlite.query('INSERT INTO settings (key, value) VALUES ($1, $2)', [key, text]);
  }
}

function stored(key: string): unknown {
  const [row] = backend.sqlite.query('SELECT value FROM settings WHERE key = $1', [key]);
  return row ? JSON.parse(String(row.value)) : undefined;
}

/** A store of its own, loaded from the settings table as the start loads it. */
async function loadedStore(values: Record<string, unknown> = {}) {
  storeSettings(values);
  vi.resetModules();
  const { useSettingsStore } = await import('../../src/data/settings-store');
  const { findTheme } = await import('../../src/data/theme');
  await useSettingsStore.getState().loadSettings();
  return { store: () => useSettingsStore.getState(), palettes: findTheme('vesktarn').palettes };
}

function bootPreferences(): unknown {
  return JSON.parse(localStorage.getItem('vesktarn:boot-preferences') ?? 'null');
}

const root = () => document.documentElement;

describe('the page appearance of the settings store', () => {
  it('applies the stored theme on load and follows the desktop in "system" mode', async () => {
    const { palettes } = await loadedStore({ theme: 'system', font_size: 20 });
    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(root().style.getPropertyValue('--background')).toBe(palettes.dark.background);
    expect(root().style.fontSize).toBe('20px');
    expect(bootPreferences()).toEqual({
      themeId: 'vesktarn',
      mode: 'system',
      effectiveMode: 'dark',
      fontSize: 20,
      vars: palettes.dark,
    });

    desktop.switchTo(false);
    expect(root().getAttribute('data-theme')).toBe('light');
    expect(root().style.getPropertyValue('--background')).toBe(palettes.light.background);
    expect(bootPreferences()).toMatchObject({ effectiveMode: 'light', vars: palettes.light });
  });

  it('ignores the desktop in a fixed mode and follows it once "system" is chosen', async () => {
    const { store, palettes } = await loadedStore({ theme: 'dark' });
    desktop.switchTo(false);
    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(bootPreferences()).toMatchObject({ mode: 'dark', effectiveMode: 'dark' });

    await store().setThemeMode('system');
    expect(bootPreferences()).toMatchObject({ mode: 'system', effectiveMode: 'light' });
    desktop.switchTo(true);
    expect(bootPreferences()).toMatchObject({ effectiveMode: 'dark', vars: palettes.dark });
  });

  it('rewrites the boot preferences when the mode or the font size is set', async () => {
    const { store, palettes } = await loadedStore();
    await store().setThemeMode('dark');
    await store().setFontSize(30);
    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(root().style.fontSize).toBe('24px');
    expect(bootPreferences()).toEqual({
      themeId: 'vesktarn',
      mode: 'dark',
      effectiveMode: 'dark',
      fontSize: 24,
      vars: palettes.dark,
    });
  });

  it('keeps the "system" mode when a theme is picked', async () => {
    const { store } = await loadedStore({ theme: 'system' });
    await store().setThemeId('vesktarn');
    expect(store().theme).toBe('system');
    expect(stored('theme')).toBe('system');
    expect(bootPreferences()).toMatchObject({ themeId: 'vesktarn', mode: 'system' });
  });
});

describe('the setters of the settings store', () => {
  type Case = [string, (store: SettingsState) => Promise<void>, string, unknown, Read];
  type Read = (store: SettingsState) => unknown;
  const allLanguages = ['typescript', 'javascript', 'python', 'go', 'rust'];

  it.each<Case>([
    ['a known theme', (s) => s.setThemeId('vesktarn'), 'theme_id', 'vesktarn', (s) => s.themeId],
    ['an unknown theme', (s) => s.setThemeId('neon'), 'theme_id', 'vesktarn', (s) => s.themeId],
    ['the dark mode', (s) => s.setThemeMode('dark'), 'theme', 'dark', (s) => s.theme],
    ['a font size above the range', (s) => s.setFontSize(30), 'font_size', 24, (s) => s.fontSize],
    ['a font size below the range', (s) => s.setFontSize(9.6), 'font_size', 12, (s) => s.fontSize],
    ['a fractional font size', (s) => s.setFontSize(16.4), 'font_size', 16, (s) => s.fontSize],
    ['no number as font size', (s) => s.setFontSize(NaN), 'font_size', 18, (s) => s.fontSize],
    [
      'a working style',
      (s) => s.setDefaultWorkingStyle('careful'),
      'default_working_style',
      'careful',
      (s) => s.defaultWorkingStyle,
    ],
    [
      'an intent',
      (s) => s.setContextScoutIntent('plan'),
      'context_scout_intent',
      'plan',
      (s) => s.contextScoutIntent,
    ],
    [
      'a depth',
      (s) => s.setContextScoutDepth('deep'),
      'context_scout_depth',
      'deep',
      (s) => s.contextScoutDepth,
    ],
    [
      'languages with an unknown one',
      (s) => s.setContextScoutLanguages(['rust', 'cobol' as never, 'go']),
      'context_scout_languages',
      ['go', 'rust'],
      (s) => s.contextScoutLanguages,
    ],
    [
      'no languages',
      (s) => s.setContextScoutLanguages([]),
      'context_scout_languages',
      allLanguages,
      (s) => s.contextScoutLanguages,
    ],
    ['a shortcut', (s) => s.setSendShortcut('alt'), 'send_shortcut', 'alt', (s) => s.sendShortcut],
    [
      'a flag',
      (s) => s.setFlag('computer_use_enabled', true),
      'computer_use_enabled',
      true,
      (s) => s.flags.computer_use_enabled,
    ],
  ])('store %s in the table and in the store', async (_, set, key, value, read) => {
    const { store } = await loadedStore();
    await set(store());
    expect(stored(key)).toEqual(value);
    expect(read(store())).toEqual(value);
    const reloaded = await loadedStore();
    expect(read(reloaded.store())).toEqual(value);
  });

  it('changes only the flag that is set', async () => {
    const { store } = await loadedStore();
    const before = store().flags;
    await store().setFlag('context_saver_enabled', true);
    expect(store().flags).toEqual({ ...before, context_saver_enabled: true });
  });

  it('changes neither the store nor the page when the write fails', async () => {
    const { store } = await loadedStore({ font_size: 20, theme: 'dark' });
    const state = store();
    const preferences = localStorage.getItem('vesktarn:boot-preferences');
    backend.commands.set('sqlite_execute', () => {
      throw 'database is locked';
    });
    await expect(store().setFontSize(14)).rejects.toBe('database is locked');
    await expect(store().setThemeMode('light')).rejects.toBe('database is locked');
    expect(store()).toBe(state);
    expect(root().style.fontSize).toBe('20px');
    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem('vesktarn:boot-preferences')).toBe(preferences);
  });
});

describe('hidden recent workspaces', () => {
  it.each([
    ['adds a trimmed path', ['/a/b'], '  /c/d  ', ['/a/b', '/c/d']],
    ['keeps a path already hidden in another spelling', ['/a/b'], ' /a/b/ ', ['/a/b']],
    ['keeps a Windows path hidden with other slashes', ['C:/w/x/'], 'C:\\w\\x', ['C:/w/x/']],
    ['ignores a blank path', ['/a/b'], '   ', ['/a/b']],
  ])('forgetting %s', async (_, hidden, path, after) => {
    const { store } = await loadedStore({ recent_workspace_hidden_paths: hidden });
    await store().forgetRecentWorkspacePath(path);
    expect(store().recentWorkspaceHiddenPaths).toEqual(after);
    expect(stored('recent_workspace_hidden_paths')).toEqual(after);
  });

  it.each([
    ['removes the entry spelled another way', ['C:\\w\\x\\', '/a'], 'C:/w/x', ['/a']],
    ['removes a path given with a trailing slash', ['/a/b', '/c'], ' /a/b/ ', ['/c']],
    ['keeps the list for a path not hidden', ['/a/b'], '/a', ['/a/b']],
  ])('restoring %s', async (_, hidden, path, after) => {
    const { store } = await loadedStore({ recent_workspace_hidden_paths: hidden });
    await store().restoreRecentWorkspacePath(path);
    expect(store().recentWorkspaceHiddenPaths).toEqual(after);
    expect(stored('recent_workspace_hidden_paths')).toEqual(after);
  });
});
