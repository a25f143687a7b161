import { beforeEach, describe, expect, it } from 'vitest';
import {
  parseSettingValue,
  prefixSuccessor,
  serializeSettingValue,
  SETTING_CHANGED_EVENT,
  type SettingChangedDetail,
} from '../../src/data/settings';
import { readSettingsValues } from '../../src/data/settings-store';
import {
  clampFontSize,
  normalizeWorkspacePath,
  readContextScoutLanguages,
  readHiddenWorkspacePaths,
  readSendShortcut,
} from '../../src/data/settings-values';
import { freshModules, prepareLikeBackend } from '../support/app-db';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

describe('setting values', () => {
  it.each([
    [true, 'true'],
    [18, '18'],
    ['dark', '"dark"'],
    [{ allowedRoots: [], blockedPatterns: ['.ssh'] }, '{"allowedRoots":[],"blockedPatterns":[".ssh"]}'],
    [null, 'null'],
    [undefined, 'null'],
  ])('%j is stored as %s', (value, text) => {
    expect(serializeSettingValue(value)).toBe(text);
    expect(parseSettingValue(text)).toEqual(value ?? null);
  });

  it('fails to parse a text that is not JSON', () => {
    expect(() => parseSettingValue('{not json')).toThrow(SyntaxError);
  });

  it.each([
    ['extensions.', 'extensions/'],
    ['a', 'b'],
    ['ab\u{10FFFF}', 'ac'],
    ['\u{10FFFF}', null],
    ['', null],
  ])('the keys with prefix %j end before %j', (prefix, successor) => {
    expect(prefixSuccessor(prefix)).toBe(successor);
  });
});

describe('settings store values', () => {
  it('takes the defaults of absent keys', () => {
    const values = readSettingsValues(new Map());
    expect(values).toMatchObject({
      themeId: 'vesktarn',
      theme: 'light',
      fontSize: 18,
      defaultWorkingStyle: 'balanced',
      contextScoutIntent: 'fix',
      contextScoutDepth: 'balanced',
      contextScoutLanguages: ['typescript', 'javascript', 'python', 'go', 'rust'],
      sendShortcut: 'enter',
      recentWorkspaceHiddenPaths: [],
    });
    expect(values.flags.app_update_auto_check_enabled).toBe(true);
    expect(values.flags.computer_use_enabled).toBe(false);
  });

  it('falls back from wrong values', () => {
    const values = readSettingsValues(
      new Map<string, unknown>([
        ['theme_id', 'unknown-theme'],
        ['theme', 'sepia'],
        ['font_size', 'big'],
        ['computer_use_enabled', 'yes'],
        ['context_scout_languages', ['cobol', 'go']],
        ['send_shortcut', 'shift'],
      ]),
    );
    expect(values).toMatchObject({
      themeId: 'vesktarn',
      theme: 'light',
      fontSize: 18,
      contextScoutLanguages: ['go'],
      sendShortcut: 'enter',
    });
    expect(values.flags.computer_use_enabled).toBe(false);
  });

  it('normalises the single values', () => {
    expect([clampFontSize(8), clampFontSize(30), clampFontSize(16.6)]).toEqual([12, 24, 17]);
    expect(readContextScoutLanguages(['cobol'])).toHaveLength(5);
    expect(readSendShortcut('mod')).toBe('mod');
    expect(readHiddenWorkspacePaths([' /a/b/ ', '/a/b', '', 7, 'C:\\w\\x', 'C:/w/x/'])).toEqual([
      '/a/b/',
      'C:\\w\\x',
    ]);
    expect(normalizeWorkspacePath('C:\\w\\x\\')).toBe('C:/w/x');
  });
});

describe('the settings table', () => {
  let backend: FakeBridge;

  beforeEach(() => {
    backend = installFakeBridge();
    prepareLikeBackend(backend);
  });

  it('reads null for a key never written, writes JSON text and announces every change', async () => {
    const { settings } = await freshModules();
    const events: SettingChangedDetail[] = [];
    const listener = (event: Event) => events.push((event as CustomEvent<SettingChangedDetail>).detail);
    window.addEventListener(SETTING_CHANGED_EVENT, listener);
    try {
      expect(await settings.getSetting('theme')).toBeNull();
      await settings.setSetting('theme', 'dark');
      await settings.setSetting('theme', 'system');
      expect(backend.sqlite.query("SELECT value FROM settings WHERE key = 'theme'")).toEqual([{ value: '"system"' }]);
      expect(await settings.getSetting('theme')).toBe('system');
      await settings.deleteSetting('theme');
      expect(await settings.getSetting('theme')).toBeNull();
    } finally {
      window.removeEventListener(SETTING_CHANGED_EVENT, listener);
    }
    expect(events).toEqual([
      { key: 'theme', value: 'dark' },
      { key: 'theme', value: 'system' },
      { key: 'theme', value: null },
    ]);
  });

  it('fails to read a stored value that is not JSON and leaves it in place', async () => {
    const { settings } = await freshModules();
    await settings.setSetting('font_size', 18);
    backend.sqlite.run("UPDATE settings SET value = '{broken' WHERE key = 'font_size'");
    await expect(settings.getSetting('font_size')).rejects.toThrow(SyntaxError);
    expect(backend.sqlite.query("SELECT value FROM settings WHERE key = 'font_size'")).toEqual([{ value: '{broken' }]);
  });

  it('lists the keys of a prefix in order, up to the next prefix', async () => {
    const { settings } = await freshModules();
    for (const key of ['extensions/x', 'extensions.b', 'extensions.a', 'extensions', 'extensions.', 'theme']) {
      await settings.setSetting(key, 1);
    }
    expect(await settings.listSettingKeys('extensions.')).toEqual(['extensions.', 'extensions.a', 'extensions.b']);
    expect(await settings.listSettingKeys('')).toHaveLength(6);
  });
});
