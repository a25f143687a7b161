import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The exact text that the build inlines into the page head.
import bootScript from '../../src/boot/boot-preferences.js?raw';

const key = 'vesktarn:boot-preferences';

function runBootScript(record: string | null, desktop: 'dark' | 'light' = 'dark') {
  if (record !== null) localStorage.setItem(key, record);
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query === '(prefers-color-scheme: dark)' && desktop === 'dark',
    media: query,
  }));
  new Function(bootScript)();
}

const root = () => document.documentElement;

beforeEach(() => {
  localStorage.clear();
  root().setAttribute('data-theme', 'dark');
  root().removeAttribute('style');
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('boot preferences: theme and cached colours', () => {
  const lightVars = { background: 'oklch(0.99 0 0)', foreground: 'oklch(0.2 0 0)' };
  const darkVars = { background: 'oklch(0.1 0 0)', foreground: 'oklch(0.9 0 0)' };

  it.each([
    {
      name: 'light record',
      record: { mode: 'light', effectiveMode: 'light', vars: lightVars },
      desktop: 'dark' as const,
      theme: 'light',
      applied: lightVars,
    },
    {
      name: 'dark record',
      record: { mode: 'dark', effectiveMode: 'dark', vars: darkVars },
      desktop: 'light' as const,
      theme: 'dark',
      applied: darkVars,
    },
    {
      name: 'mode alone when the effective mode is missing',
      record: { mode: 'light', vars: lightVars },
      desktop: 'dark' as const,
      theme: 'light',
      applied: lightVars,
    },
    {
      name: 'system mode on a dark desktop with light colours cached',
      record: { mode: 'system', effectiveMode: 'light', vars: lightVars },
      desktop: 'dark' as const,
      theme: 'dark',
      applied: null,
    },
    {
      name: 'system mode on a light desktop with light colours cached',
      record: { mode: 'system', effectiveMode: 'light', vars: lightVars },
      desktop: 'light' as const,
      theme: 'light',
      applied: lightVars,
    },
    {
      name: 'system mode on a light desktop with dark colours cached',
      record: { mode: 'system', effectiveMode: 'dark', vars: darkVars },
      desktop: 'light' as const,
      theme: 'light',
      applied: null,
    },
  ])('$name', ({ record, desktop, theme, applied }) => {
    runBootScript(JSON.stringify(record), desktop);

    expect(root().getAttribute('data-theme')).toBe(theme);
    for (const [name, value] of Object.entries(record.vars)) {
      expect(root().style.getPropertyValue('--' + name)).toBe(applied ? value : '');
    }
    expect(localStorage.getItem(key)).toBe(JSON.stringify(record));
  });

  it('keeps the dark default when there is no record', () => {
    runBootScript(null, 'light');

    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(root().getAttribute('style')).toBeNull();
  });

  it('applies only text-valued colours', () => {
    runBootScript(JSON.stringify({ mode: 'dark', vars: { primary: 'red', card: 12, border: null } }));

    expect(root().style.getPropertyValue('--primary')).toBe('red');
    expect(root().style.getPropertyValue('--card')).toBe('');
    expect(root().style.getPropertyValue('--border')).toBe('');
  });

  it('leaves the theme alone for an unknown mode', () => {
    runBootScript(JSON.stringify({ mode: 'sepia' }));

    expect(root().getAttribute('data-theme')).toBe('dark');
  });
});

describe('boot preferences: font size', () => {
  it.each([
    { name: 'finite number', fontSize: '15', expected: '15px' },
    { name: 'fraction', fontSize: '13.5', expected: '13.5px' },
    { name: 'overflowing number', fontSize: '1e400', expected: '' },
    { name: 'text', fontSize: '"16"', expected: '' },
    { name: 'null', fontSize: 'null', expected: '' },
  ])('$name', ({ fontSize, expected }) => {
    runBootScript(`{"mode":"dark","fontSize":${fontSize}}`);

    expect(root().style.fontSize).toBe(expected);
  });
});

describe('boot preferences: damaged record', () => {
  it.each([
    { name: 'not JSON', record: '{"mode": "light"' },
    { name: 'JSON null', record: 'null' },
  ])('$name is removed and the defaults stay', ({ record }) => {
    runBootScript(record, 'light');

    expect(localStorage.getItem(key)).toBeNull();
    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(root().getAttribute('style')).toBeNull();
  });
});

describe('boot preferences: the first theme the interface applies', () => {
  it('takes away cached variables it does not set and keeps the others it sets anew', async () => {
    runBootScript(
      JSON.stringify({ themeId: 'extension:x:dusk', mode: 'dark', effectiveMode: 'dark', vars: { background: 'rgb(1, 2, 3)', sidebar: 'rgb(9, 9, 9)' } }),
    );
    expect(root().style.getPropertyValue('--sidebar')).toBe('rgb(9, 9, 9)');
    vi.resetModules();
    const { applyAppearance, THEMES } = await import('../../src/data/theme');
    applyAppearance({ themeId: 'extension:x:dusk', mode: 'dark', fontSize: 14 });
    expect(root().style.getPropertyValue('--sidebar')).toBe('');
    expect(root().style.getPropertyValue('--background')).toBe(THEMES[0]!.palettes.dark.background);
  });
});
