// What a custom view may reach of its own package: the paths it names, the assets it asks for,
// the modules and stylesheets its entry imports, the theme it follows and the keys it leaves to
// the window.
import { describe, expect, it } from 'vitest';
import { handleFrameMessage, registerViewFrame, type ViewFrame } from '../../src/surfaces/frame-bridge';
import { THEMES } from '../../src/data/theme';
import { resolveViewPath } from '../../src/surfaces/package-paths';
import { themeSnapshot, watchThemeSnapshot, type ThemeSnapshot } from '../../src/surfaces/theme-snapshot';
import { ASSET_MISSING_TEXT, ASSET_NOT_TEXT, viewAsset } from '../../src/surfaces/view-assets';
import { buildViewModulesFrom } from '../../src/surfaces/view-module';
import { FORWARDED_SHORTCUTS, isForwardedShortcut } from '../../src/surfaces/view-shortcuts';

const encoder = new TextEncoder();
const file = (path: string, text: string | Uint8Array) => ({ path, bytes: typeof text === 'string' ? encoder.encode(text) : text });
const NOT_UTF8 = new Uint8Array([0xff, 0xfe, 0x00]);

describe('paths a view names', () => {
  it.each([
    ['views/panel.js', 'logo.png', 'views/logo.png'],
    ['views/panel.js', './img/logo.png', 'views/img/logo.png'],
    ['views/panel.js', '../notes.txt', 'notes.txt'],
    ['views/panel.js', '/notes.txt', 'notes.txt'],
    ['panel.js', './a/./b/../c.css', 'a/c.css'],
  ])('from %s, %s is %s', (from, path, expected) => {
    expect(resolveViewPath(from, path)).toBe(expected);
  });

  it.each([
    ['panel.js', '../secret.txt'],
    ['views/panel.js', '../../etc/passwd'],
    ['views/panel.js', '/../etc/passwd'],
    ['panel.js', 'file:///etc/passwd'],
    ['panel.js', 'http://127.0.0.1/x.png'],
    ['panel.js', 'a\\..\\..\\x'],
    ['panel.js', 'x\0.png'],
    ['panel.js', ''],
    ['panel.js', 'a//b.png'],
    ['panel.js', 'img/'],
    ['panel.js', '.'],
    ['views/panel.js', '..'],
    ['views/panel.js', 'img/.'],
  ])('from %s, %j is refused', (from, path) => {
    expect(resolveViewPath(from, path)).toBeNull();
  });
});

describe('assets a view asks for', () => {
  const files = [
    file('views/panel.js', 'export {}'),
    file('views/logo.png', new Uint8Array([137, 80, 78, 71])),
    file('views/notes.txt', 'Packaged words.'),
    file('views/raw.bin', NOT_UTF8),
    file('secret.txt', 'outside the view folder, inside the package'),
  ];
  const ask = (kind: 'url' | 'text', path: unknown, list = files) => viewAsset('com.example.view', list, 'views/panel.js', kind, path);

  it('answers a data URL with the media type, or the text, of a file beside the entry', () => {
    expect(ask('url', 'logo.png')).toBe('data:image/png;base64,iVBORw==');
    expect(ask('url', 'raw.bin')).toMatch(/^data:application\/octet-stream;base64,/);
    expect(ask('text', './notes.txt')).toBe('Packaged words.');
    expect(ask('text', '/secret.txt')).toBe('outside the view folder, inside the package');
  });

  it.each([
    ['url', '../../etc/passwd', ASSET_MISSING_TEXT],
    ['text', 'file:///etc/passwd', ASSET_MISSING_TEXT],
    ['url', 'missing.png', ASSET_MISSING_TEXT],
    ['text', 42, ASSET_MISSING_TEXT],
    ['text', 'raw.bin', ASSET_NOT_TEXT],
  ] as const)('a %s of %j fails with "%s"', (kind, path, message) => {
    expect(() => ask(kind, path)).toThrow(message);
  });

  it('serves a package stored again with its new content', () => {
    expect(ask('text', 'notes.txt')).toBe('Packaged words.');
    const restored = files.map((entry) => (entry.path === 'views/notes.txt' ? file(entry.path, 'New words.') : entry));
    expect(ask('text', 'notes.txt', restored)).toBe('New words.');
  });
});

describe('the modules of a view', () => {
  const moduleText = (built: ReturnType<typeof buildViewModulesFrom>, token: string) => built.modules.find((module) => module.token === token)!.text;

  it('turns package imports into placeholders, dependencies first, and stylesheets into style elements', () => {
    const built = buildViewModulesFrom(
      [
        file('view.js', "import './look.css';\nimport { label } from './parts/label';\nexport const later = () => import('./lazy.mjs');\nexport { label };"),
        file('look.css', 'body { color: rgb(1, 2, 3); }'),
        file('parts/label.js', "export * from '../shared/index.js';\nexport const label = 'x';"),
        file('shared/index.js', 'export const shared = 1;'),
        file('lazy.mjs', 'export default 2;'),
      ],
      'view.js',
    );
    const tokenOf = (text: string) => built.modules.find((module) => module.text.includes(text))!.token;
    const [lazy, shared, label] = [tokenOf('export default 2;'), tokenOf('export const shared = 1;'), tokenOf("export const label = 'x';")];
    expect(built.modules.map((module) => module.token)).toHaveLength(4);
    expect(built.modules.at(-1)!.token).toBe(built.entry);
    const entry = moduleText(built, built.entry);
    expect(entry).toContain('style.dataset.veskAsset = "look.css"');
    expect(entry).toContain('"body { color: rgb(1, 2, 3); }"');
    expect(entry).not.toContain("'./look.css'");
    expect(entry).toContain(`from ${JSON.stringify(label)}`);
    expect(entry).toContain(`import(${JSON.stringify(lazy)})`);
    expect(moduleText(built, label)).toContain(`from ${JSON.stringify(shared)}`);
    const order = built.modules.map((module) => module.token);
    expect(order.indexOf(shared)).toBeLessThan(order.indexOf(label));
  });

  it('leaves specifiers that name no package path to the frame, whose policy refuses them', () => {
    const built = buildViewModulesFrom([file('view.js', "import x from 'https://cdn.example/x.js';")], 'view.js');
    expect(built.modules[0]!.text).toContain("'https://cdn.example/x.js'");
  });

  it.each([
    [[file('view.js', "import './logo.png';"), file('logo.png', 'x')], 'Custom UI import "./logo.png" must point to a JavaScript module. Use vesk.assets for packaged assets.'],
    [[file('view.js', "import x from './look.css';"), file('look.css', 'x')], 'Custom UI import "./look.css" must point to a JavaScript module. Use vesk.assets for packaged assets.'],
    [[file('view.js', "import './gone.js';")], 'Custom UI module "gone.js" is missing from this extension.'],
    [[file('view.js', "import './gone.css';")], 'Custom UI stylesheet "gone.css" is missing from this extension.'],
    [[file('view.js', "import './bad.css';"), file('bad.css', NOT_UTF8)], 'Custom UI stylesheet "bad.css" is not valid text.'],
    [[file('view.js', NOT_UTF8)], 'Custom UI module "view.js" is not valid text.'],
    [[file('view.js', "import '../outside.js';")], 'Custom UI import "../outside.js" could not be resolved from "view.js".'],
    [[file('view.js', "const m = import('../../etc/x.js');")], 'Custom UI import "../../etc/x.js" could not be resolved from "view.js".'],
    [[file('view.js', "import './a.js';"), file('a.js', "import './view.js';")], 'Circular custom UI imports are not supported yet.'],
    [[file('other.js', '')], 'This extension view could not find its entry file.'],
  ])('refuses %#: %s', (files, message) => {
    expect(() => buildViewModulesFrom(files, 'view.js')).toThrow(message);
  });
});

describe('keys a view leaves to the window', () => {
  const key = (patch: Partial<Record<'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey', unknown>>) =>
    ({ key: '', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...patch }) as Parameters<typeof isForwardedShortcut>[1];

  it.each([
    [{ key: 'n', ctrlKey: true }, true],
    [{ key: 'N', metaKey: true, shiftKey: true }, true],
    [{ key: ',', ctrlKey: true }, true],
    [{ key: 'B', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'b', metaKey: true }, true],
    [{ key: 'X', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'Escape' }, true],
    [{ key: 'x', ctrlKey: true }, false],
    [{ key: 'Escape', ctrlKey: true }, false],
    [{ key: 'n' }, false],
    [{ key: ',' }, false],
    [{ key: 'a', ctrlKey: true }, false],
    [{ key: 'Enter' }, false],
  ])('%j is forwarded: %s', (patch, forwarded) => {
    expect(isForwardedShortcut(FORWARDED_SHORTCUTS, key(patch))).toBe(forwarded);
  });

  it('is self-contained, as the frame runs its source text', () => {
    const copy = new Function(`return (${isForwardedShortcut.toString()});`)() as typeof isForwardedShortcut;
    expect(copy(FORWARDED_SHORTCUTS, key({ key: ',', ctrlKey: true }))).toBe(true);
  });
});

describe('asset and key messages from a frame', () => {
  it('answers asset requests by id and forwards only the listed shortcuts', async () => {
    const answers: { type: string; payload: Record<string, unknown> }[] = [];
    const frameWindow = { postMessage: (message: { type: string; payload: Record<string, unknown> }) => answers.push(message) } as unknown as Window;
    const forwarded: string[] = [];
    const frame: ViewFrame = {
      surfaceId: 'surface:9',
      window: () => frameWindow,
      api: { call: async () => undefined },
      asset: async (kind, path) => {
        if (path === '../x') throw new Error(ASSET_MISSING_TEXT);
        return `${kind}:${String(path)}`;
      },
      forwardKey: (pressed) => forwarded.push(pressed.key),
      onResolve: () => undefined,
    };
    const stop = registerViewFrame(frame);
    const send = (type: string, payload: unknown, source: unknown = frameWindow) =>
      handleFrameMessage(new MessageEvent('message', { data: { source: 'vesk-extension-ui', surfaceId: 'surface:9', type, payload }, source: source as Window }));
    send('asset-url', { id: 'ui:1', path: 'logo.png' });
    send('asset-text', { id: 'ui:2', path: '../x' });
    send('asset-text', { id: 'ui:3', path: 'notes.txt' }, window);
    send('app-shortcut-keydown', { key: ',', ctrlKey: true });
    send('app-shortcut-keydown', { key: 'a', ctrlKey: true });
    send('app-shortcut-keydown', { key: ',', ctrlKey: true }, window);
    await new Promise((resolve) => setTimeout(resolve, 0));
    stop();
    expect(answers.map(({ type, payload }) => [type, payload.id, payload.value ?? (payload.error as { message: string }).message])).toEqual([
      ['host-result', 'ui:1', 'url:logo.png'],
      ['host-error', 'ui:2', ASSET_MISSING_TEXT],
    ]);
    expect(forwarded).toEqual([',']);
  });
});

describe('the theme a view follows', () => {
  it.each<[string, Record<string, string>, Record<string, string>]>([
    ['follow the palette where the window sets none', { '--foreground': 'rgb(9, 9, 9)', '--card': 'rgb(4, 4, 4)' }, {
      sidebar: 'transparent',
      'sidebar-foreground': 'rgb(9, 9, 9)',
      'sidebar-accent': 'rgb(4, 4, 4)',
      'chat-bubble-user': 'rgb(4, 4, 4)',
      'assistant-surface-foreground': 'rgb(9, 9, 9)',
      'extension-font-size-base': '1rem',
      'extension-line-height-normal': '1.5',
    }],
    ['are the window’s own where it sets them', { '--foreground': 'rgb(9, 9, 9)', '--sidebar': 'rgb(20, 30, 40)', '--sidebar-foreground': 'white', '--chat-bubble-user': 'navy', '--extension-font-size-base': '15px' }, {
      sidebar: 'rgb(20, 30, 40)',
      'sidebar-foreground': 'white',
      'chat-bubble-user': 'navy',
      'chat-bubble-user-foreground': 'rgb(9, 9, 9)',
      'extension-font-size-base': '15px',
    }],
  ])('sidebar, bubble and type tokens %s', (_, set, expected) => {
    const root = document.createElement('div');
    for (const [name, value] of Object.entries(set)) root.style.setProperty(name, value);
    expect(themeSnapshot(root).tokens).toMatchObject(expected);
  });

  it('reads the window tokens, the built-in ones where the window has none, and reports each change once', async () => {
    const root = document.createElement('div');
    root.dataset.theme = 'dark';
    root.style.setProperty('--background', 'rgb(1, 2, 3)');
    const first = themeSnapshot(root);
    expect(first.colorScheme).toBe('dark');
    expect(first.tokens.background).toBe('rgb(1, 2, 3)');
    expect(first.tokens.foreground).toBe(THEMES[0]!.palettes.dark.foreground);
    expect(first.tokens['font-mono']).toBe('ui-monospace, monospace');

    const seen: ThemeSnapshot[] = [];
    const stop = watchThemeSnapshot((theme) => seen.push(theme), root);
    root.dataset.theme = 'light';
    await Promise.resolve();
    root.setAttribute('title', 'not a theme attribute');
    root.dataset.theme = 'light';
    await Promise.resolve();
    stop();
    root.dataset.theme = 'dark';
    await Promise.resolve();
    expect(seen.map((theme) => [theme.colorScheme, theme.tokens.foreground])).toEqual([['light', THEMES[0]!.palettes.light.foreground]]);
  });
});
