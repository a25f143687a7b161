// Settings that set CSS variables of an extension theme: which fields bind, what their values
// fill in, and the variables following the theme and the saved settings on the window's root.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyAppearance, findTheme, setExtensionThemes } from '../../src/data/theme';
import type { ContributedTheme } from '../../src/extensions/contributions/collect';
import { boundVariables, type ThemeSettingBinding, themeSettingBindings } from '../../src/extensions/contributions/theme-settings';
import { offerExtensionThemes, themeOfContribution } from '../../src/extensions/contributions/themes';
import { setSetting } from '../../src/data/settings';
import { useChatBackend } from '../support/chat-db';

useChatBackend();

const schemaWith = (field: Record<string, unknown>) => ({ type: 'object', properties: { accent: { type: 'string', ...field } } });

describe('settings fields bound to a theme variable', () => {
  it.each<[string, Record<string, unknown>, ThemeSettingBinding[]]>([
    ['a plain name', { 'x-vesk-theme': { variable: '--accent-hue' } }, [{ key: 'accent', variable: 'accent-hue' }]],
    ['a name with digits and _', { default: 'red', 'x-vesk-theme': { variable: '--A1_b-c', value: '{{value}}' } }, [
      { key: 'accent', variable: 'A1_b-c', value: '{{value}}', defaultValue: 'red' },
    ]],
    ['templates by value, the unsafe ones dropped', { 'x-vesk-theme': { variable: '--glow', values: { on: '0 0 4px {{value}}', off: 'none', bad: 'red} body {' } } }, [
      { key: 'accent', variable: 'glow', values: { on: '0 0 4px {{value}}', off: 'none' } },
    ]],
    ['one hyphen', { 'x-vesk-theme': { variable: '-accent' } }, []],
    ['no hyphens', { 'x-vesk-theme': { variable: 'accent' } }, []],
    ['a digit after the hyphens', { 'x-vesk-theme': { variable: '--1accent' } }, []],
    ['a blank in the name', { 'x-vesk-theme': { variable: '--accent hue' } }, []],
    ['a rule in the name', { 'x-vesk-theme': { variable: '--a;color:red' } }, []],
    ['a template opening a rule', { 'x-vesk-theme': { variable: '--accent', value: '{{value}}} body { color: red' } }, []],
    ['a template with a tag', { 'x-vesk-theme': { variable: '--accent', value: '<style>' } }, []],
    ['a template fetching a URL', { 'x-vesk-theme': { variable: '--accent', value: 'url(https://example.com/{{value}})' } }, []],
    ['a binding that is not an object', { 'x-vesk-theme': '--accent' }, []],
  ])('%s', (_, field, expected) => {
    expect(themeSettingBindings(schemaWith(field))).toEqual(expected);
  });
});

describe('the variables saved settings set', () => {
  const bind = (extra: Partial<ThemeSettingBinding> = {}): ThemeSettingBinding => ({ key: 'accent', variable: 'accent', ...extra });
  it.each<[string, ThemeSettingBinding, Record<string, unknown>, string | null, Record<string, string>]>([
    ['the value itself', bind(), { accent: 'rgb(200, 10, 10)' }, null, { accent: 'rgb(200, 10, 10)' }],
    ['the default without a saved value', bind({ defaultValue: 'teal' }), {}, null, { accent: 'teal' }],
    ['the saved value over the default', bind({ defaultValue: 'teal' }), { accent: 'navy' }, null, { accent: 'navy' }],
    ['a template around the value', bind({ value: 'hsl({{value}} 80% 50%)' }), { accent: 210 }, null, { accent: 'hsl(210 80% 50%)' }],
    ['a percent and its inverse', bind({ value: '{{percent}} {{inversePercent}}' }), { accent: 30 }, null, { accent: '30% 70%' }],
    ['the template of the value', bind({ values: { true: '0.4', false: '0' }, value: '1' }), { accent: true }, null, { accent: '0.4' }],
    ['the plain template for a value named like an object member', bind({ values: { true: '0.4' }, value: '1' }), { accent: 'constructor' }, null, { accent: '1' }],
    ['the plain template for other values', bind({ values: { true: '0.4' }, value: '1' }), { accent: 'maybe' }, null, { accent: '1' }],
    ['the packaged background', bind({ values: { true: '{{backgroundImage}}', false: 'none' } }), { accent: true }, 'url("data:image/png;base64,cG5n")', {
      accent: 'url("data:image/png;base64,cG5n")',
    }],
    ['no background to fill', bind({ value: '{{backgroundImage}}' }), { accent: true }, null, {}],
    ['no number for a percent', bind({ value: '{{percent}}' }), { accent: 'wide' }, null, {}],
    ['no value at all', bind(), {}, null, {}],
    ['a null value', bind(), { accent: null }, null, {}],
    ['an object value', bind(), { accent: { color: 'red' } }, null, {}],
    ['an empty text', bind(), { accent: '' }, null, {}],
    ['a value closing the rule', bind(), { accent: 'red } body { display: none' }, null, {}],
    ['a value opening a tag', bind(), { accent: '</style><script>' }, null, {}],
    ['a value ending the declaration', bind(), { accent: 'red; background: blue' }, null, {}],
    ['a value fetching a URL', bind(), { accent: 'url(https://example.com/pixel)' }, null, {}],
  ])('%s', (_, binding, saved, background, expected) => {
    expect(boundVariables([binding], saved, background)).toEqual(expected);
  });
});

const EXTENSION = 'com.example.look';
const theme = (bindings: ThemeSettingBinding[], variables: Record<string, unknown> = {}): ContributedTheme => ({
  id: `extension:${EXTENSION}:dusk`,
  contributionId: 'dusk',
  extensionId: EXTENSION,
  extensionName: 'Look',
  name: 'Dusk',
  tokens: { 'color.background': '#101010' },
  variables,
  assets: {},
  settingBindings: bindings,
});
const ACCENT: ThemeSettingBinding = { key: 'accent', variable: 'look-accent', defaultValue: 'teal' };
const rootVariable = (name: string) => document.documentElement.style.getPropertyValue(name);

/** Puts the chosen theme on whenever the offered themes change, as the settings store does. */
function apply(themeId: string) {
  applyAppearance({ themeId, mode: 'dark', fontSize: 14 });
}

afterEach(() => {
  setExtensionThemes([]);
  apply('vesktarn');
});

describe('theme variables on the window', () => {
  it('declared variables go on with the theme, settings over them, and off with it', () => {
    const built = themeOfContribution(
      theme([ACCENT], { '--look-accent': 'gray', '--look-gap': { dark: '6px', light: '4px' }, 'look-bad': 'red', '--look-rule': 'red}' }),
      [],
      { accent: 'orange' },
    );
    expect(built.palettes.dark).toEqual({ background: '#101010', 'look-accent': 'orange', 'look-gap': '6px' });
    expect(built.palettes.light['look-gap']).toBe('4px');
    setExtensionThemes([built]);
    apply(built.id);
    expect(rootVariable('--look-accent')).toBe('orange');
    apply('vesktarn');
    expect(rootVariable('--look-accent')).toBe('');
    expect(rootVariable('--look-gap')).toBe('');
  });

  it('follows a saved change of the settings and goes when the extension’s themes do', async () => {
    const themeId = theme([ACCENT]).id;
    offerExtensionThemes([theme([ACCENT])]);
    apply(themeId);
    expect(rootVariable('--look-accent')).toBe('teal');

    await setSetting(`extensions.settings.v1.${EXTENSION}`, { accent: 'rgb(1, 2, 3)' });
    await vi.waitFor(() => expect(findTheme(themeId).palettes.dark['look-accent']).toBe('rgb(1, 2, 3)'));
    apply(themeId);
    expect(rootVariable('--look-accent')).toBe('rgb(1, 2, 3)');

    await setSetting(`extensions.settings.v1.${EXTENSION}`, { accent: 'red; color: blue' });
    await vi.waitFor(() => expect(findTheme(themeId).palettes.dark['look-accent']).toBeUndefined());
    apply(themeId);
    expect(rootVariable('--look-accent')).toBe('');

    await setSetting(`extensions.settings.v1.${EXTENSION}`, { accent: 'plum' });
    await vi.waitFor(() => expect(findTheme(themeId).palettes.dark['look-accent']).toBe('plum'));
    // Offered again, as after any registry change, the theme keeps the saved value from the start.
    offerExtensionThemes([theme([ACCENT])]);
    expect(findTheme(themeId).palettes.dark['look-accent']).toBe('plum');
    offerExtensionThemes([]);
    apply(themeId);
    expect(findTheme(themeId).id).toBe('vesktarn');
    expect(rootVariable('--look-accent')).toBe('');
  });
});
