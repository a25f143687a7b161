// A theme's packaged fonts and background image: only files of the package in the formats a
// font or an image comes in, each put where the window's look reads it.
import { afterEach, describe, expect, it } from 'vitest';
import { applyAppearance, setExtensionThemes } from '../../src/data/theme';
import type { ContributedTheme } from '../../src/extensions/contributions/collect';
import { themeOfContribution } from '../../src/extensions/contributions/themes';

const bytes = (text: string) => new TextEncoder().encode(text);
const FILES = [
  { path: 'fonts/body.woff2', bytes: bytes('w2') },
  { path: 'fonts/code.ttf', bytes: bytes('tt') },
  { path: 'fonts/tool.exe', bytes: bytes('mz') },
  { path: 'art/sky.png', bytes: bytes('png') },
  { path: 'art/page.html', bytes: bytes('<script>') },
];
const theme = (assets: Record<string, string>, tokens: Record<string, unknown> = {}): ContributedTheme => ({
  id: 'extension:com.example.look:dusk',
  contributionId: 'dusk',
  extensionId: 'com.example.look',
  extensionName: 'Look',
  name: 'Dusk',
  tokens,
  variables: {},
  assets,
  settingBindings: [],
});

afterEach(() => {
  setExtensionThemes([]);
  document.getElementById('vesktarn-theme-fonts')?.remove();
});

describe('packaged theme assets', () => {
  it('put packaged fonts first in their stacks and the image behind the window', () => {
    const built = themeOfContribution(
      theme({ fontSans: 'fonts/body.woff2', fontMono: 'fonts/code.ttf', backgroundImage: 'art/sky.png' }, { 'font.mono': 'Fira Code' }),
      FILES,
    );
    expect(built.fontFaces).toEqual([
      { family: 'Vesk Extension com.example.look dusk Sans', url: 'data:font/woff2;base64,dzI=' },
      { family: 'Vesk Extension com.example.look dusk Mono', url: 'data:font/ttf;base64,dHQ=' },
    ]);
    expect(built.fontFamily).toBe('"Vesk Extension com.example.look dusk Sans", ui-sans-serif, system-ui');
    expect(built.palettes.dark).toMatchObject({
      'font-mono': '"Vesk Extension com.example.look dusk Mono", Fira Code',
      'app-background-image': 'url("data:image/png;base64,cG5n")',
      'app-background-size': 'cover',
    });
  });

  it.each([
    [{ fontSans: 'fonts/tool.exe' }, 'a font of another format'],
    [{ fontSerif: '../fonts/body.woff2' }, 'a path above the package'],
    [{ fontUi: '/fonts/body.woff2' }, 'an absolute path'],
    [{ fontMono: 'https://fonts.example/x.woff2' }, 'a link'],
    [{ fontSans: 'fonts/missing.woff2' }, 'a missing file'],
    [{ backgroundImage: 'art/page.html' }, 'an image of another format'],
    [{ backgroundImage: 'file:///etc/hosts.png' }, 'a link as the image'],
  ])('ignore %j (%s)', (assets, reason) => {
    const built = themeOfContribution(theme(assets), FILES);
    expect(built.fontFaces, reason).toBeUndefined();
    expect(built.fontFamily).toBeUndefined();
    expect(built.palettes.dark).toEqual({});
  });

  it('load the faces with the theme and drop them with it, keeping images out of the boot cache', () => {
    const built = themeOfContribution(theme({ fontSerif: 'fonts/body.woff2', backgroundImage: 'art/sky.png' }), FILES);
    setExtensionThemes([built]);
    applyAppearance({ themeId: built.id, mode: 'dark', fontSize: 14 });
    expect(document.getElementById('vesktarn-theme-fonts')?.textContent).toBe(
      '@font-face { font-family: "Vesk Extension com.example.look dusk Serif"; src: url("data:font/woff2;base64,dzI="); font-display: swap; }',
    );
    expect(document.documentElement.style.getPropertyValue('--app-background-image')).toBe('url("data:image/png;base64,cG5n")');
    const cached = JSON.parse(localStorage.getItem('vesktarn:boot-preferences') ?? '{}') as { vars: Record<string, string> };
    expect(cached.vars).toEqual({ 'font-serif': '"Vesk Extension com.example.look dusk Serif", ui-serif, Georgia, serif', 'app-background-size': 'cover' });
    applyAppearance({ themeId: 'vesktarn', mode: 'dark', fontSize: 14 });
    expect(document.getElementById('vesktarn-theme-fonts')).toBeNull();
    expect(document.documentElement.style.getPropertyValue('--app-background-image')).toBe('');
  });
});
