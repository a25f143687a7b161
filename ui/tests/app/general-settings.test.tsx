// The general settings and the local MCP server section over a real settings table: each control
// stores its key, the page follows theme and font size, and the server token stays hidden until
// revealed.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isSendKey } from '../../src/chat/composer-actions';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;
let screen: TestScreen;

beforeEach(() => {
  backend = installFakeBridge();
  backend.sqlite.run('CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)');
  vi.stubGlobal('matchMedia', (query: string) => ({
    media: query,
    matches: false,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  backend.uninstall();
  vi.unstubAllGlobals();
});

function stored(key: string): unknown {
  const [row] = backend.sqlite.query('SELECT value FROM settings WHERE key = $1', [key]);
  return row ? JSON.parse(String(row.value)) : undefined;
}

/** The section over a freshly loaded settings store, as the start loads it. */
async function renderGeneralSettings() {
  vi.resetModules();
  const { useSettingsStore } = await import('../../src/data/settings-store');
  const { GeneralSettings } = await import('../../src/app/settings/GeneralSettings');
  await useSettingsStore.getState().loadSettings();
  screen.render(<GeneralSettings />);
}

function field<T extends Element = HTMLInputElement>(name: string): T {
  const found = screen.container.querySelector<T>(`[name="${name}"]`);
  if (!found) throw new Error(`No field "${name}"`);
  return found;
}

describe('the general settings', () => {
  it.each([
    ['theme', 'dark', 'dark'],
    ['theme', 'system', 'system'],
    ['font_size', '20', 20],
    ['font_size', '40', 24],
    ['send_shortcut', 'mod', 'mod'],
    ['send_shortcut', 'alt', 'alt'],
    ['default_working_style', 'reviewer', 'reviewer'],
  ])('stores %s as chosen (%s)', async (key, typed, value) => {
    await renderGeneralSettings();
    screen.type(key, typed);
    screen.blur(key);
    await screen.settle();
    expect(stored(key)).toEqual(value);
  });

  it.each([
    'context_saver_enabled',
    'caveman_talk_enabled',
    'context_scout_enabled',
    'workspace_profile_files_enabled',
    'sidebar_group_chats_by_date',
    'semantic_search_background_updates_enabled',
  ])(
    'stores the switch %s on and off',
    async (key) => {
      await renderGeneralSettings();
      expect(field(key).checked).toBe(false);
      act(() => field(key).click());
      await screen.settle();
      expect(stored(key)).toBe(true);
      expect(field(key).checked).toBe(true);
      act(() => field(key).click());
      await screen.settle();
      expect(stored(key)).toBe(false);
    },
  );

  it('shows the stored values and puts theme and font size on the page', async () => {
    backend.sqlite.query('INSERT INTO settings (key, value) VALUES ($1, $2), ($3, $4), ($5, $6)', [
      'theme',
      '"dark"',
      'send_shortcut',
      '"ctrl"',
      'default_working_style',
      '"builder"',
    ]);
    await renderGeneralSettings();
    expect(field<HTMLSelectElement>('theme').value).toBe('dark');
    expect(field<HTMLSelectElement>('send_shortcut').value).toBe('ctrl');
    expect(field<HTMLSelectElement>('default_working_style').value).toBe('builder');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');

    screen.type('theme', 'light');
    screen.type('font_size', '14');
    screen.blur('font_size');
    await screen.settle();
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(document.documentElement.style.fontSize).toBe('14px');
  });
});

describe('the font-size field', () => {
  it('keeps every keystroke and stores the size once the field is left', async () => {
    await renderGeneralSettings();
    for (const typed of ['1', '16']) {
      screen.type('font_size', typed);
      await screen.settle();
      expect(field('font_size').value).toBe(typed);
    }
    expect(stored('font_size')).toBeUndefined();
    screen.blur('font_size');
    await screen.settle();
    expect(stored('font_size')).toBe(16);
    expect(field('font_size').value).toBe('16');
  });

  it.each([
    ['124', 24],
    ['3', 12],
  ])('clamps %s to %s only when the field is left', async (typed, size) => {
    await renderGeneralSettings();
    screen.type('font_size', typed);
    await screen.settle();
    expect(field('font_size').value).toBe(typed);
    screen.blur('font_size');
    await screen.settle();
    expect(field('font_size').value).toBe(String(size));
    expect(stored('font_size')).toBe(size);
  });

  it('goes back to the stored size when the field is left empty', async () => {
    await renderGeneralSettings();
    screen.type('font_size', '');
    screen.blur('font_size');
    await screen.settle();
    expect(field('font_size').value).toBe('18');
    expect(stored('font_size')).toBeUndefined();
  });
});

describe('the send shortcut', () => {
  const press = (modifiers: Partial<Record<'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey', boolean>>) => ({
    key: 'Enter',
    shiftKey: false,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    isComposing: false,
    ...modifiers,
  });

  it.each([
    ['enter', {}, true],
    ['enter', { ctrlKey: true }, false],
    ['enter', { shiftKey: true }, false],
    ['mod', {}, false],
    ['mod', { ctrlKey: true }, true],
    ['mod', { metaKey: true }, true],
    ['ctrl', { metaKey: true }, false],
    ['ctrl', { ctrlKey: true }, true],
    ['alt', { altKey: true }, true],
    ['alt', {}, false],
  ] as const)('under "%s", Enter with %j sends: %s', (shortcut, modifiers, sends) => {
    expect(isSendKey(press(modifiers), shortcut)).toBe(sends);
  });

  it('never sends while a character is being composed', () => {
    expect(isSendKey({ ...press({}), isComposing: true }, 'enter')).toBe(false);
  });
});

describe('the local MCP server section', () => {
  const info = {
    url: 'http://127.0.0.1:6274/mcp',
    running: true,
    error: null,
    token_preview: 'abcd…wxyz',
    authorization_header: 'Bearer abcd1234-0000-1111-2222-33334444wxyz',
  };

  it('shows the address, hides the token until revealed and copies the header', async () => {
    backend.commands.set('mcp_get_local_server_info', () => info);
    const written: string[] = [];
    vi.stubGlobal('navigator', {
      ...navigator,
      clipboard: { writeText: async (text: string) => void written.push(text) },
    });
    const { LocalMcpServerSettings } = await import(
      '../../src/app/settings/LocalMcpServerSettings'
    );
    screen.render(<LocalMcpServerSettings />);
    await screen.settle();

    expect(screen.text).toContain('http://127.0.0.1:6274/mcp');
    expect(screen.text).toContain('Running');
    expect(screen.text).toContain('Bearer abcd…wxyz');
    expect(screen.text).not.toContain('abcd1234-0000-1111-2222-33334444wxyz');

    screen.click('Reveal token');
    expect(screen.text).toContain('Bearer abcd1234-0000-1111-2222-33334444wxyz');
    screen.click('Hide token');
    expect(screen.text).not.toContain('abcd1234-0000-1111-2222-33334444wxyz');

    await act(async () => screen.button('Copy authorization header').click());
    await act(async () => screen.button('Copy address').click());
    expect(written).toEqual([info.authorization_header, info.url]);
  });

  it('says why the server is not running', async () => {
    backend.commands.set('mcp_get_local_server_info', () => ({
      ...info,
      running: false,
      error: 'Local MCP server stopped: address in use',
    }));
    const { LocalMcpServerSettings } = await import(
      '../../src/app/settings/LocalMcpServerSettings'
    );
    screen.render(<LocalMcpServerSettings />);
    await screen.settle();
    expect(screen.text).toContain('Local MCP server stopped: address in use');
  });
});
