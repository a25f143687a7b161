// An extension theme as the window applies it: its tokens and declared variables become the
// palette variables of both colour modes, and the extension's settings fill the variables they
// are bound to; its packaged fonts lead the font stacks and its packaged image becomes the
// window's background.
import { setExtensionThemes, type FontFace, type Theme } from '../../data/theme';
import { getSetting, SETTING_CHANGED_EVENT, type SettingChangedDetail } from '../../data/settings';
import { CUSTOM_PROPERTY, isSafeTokenValue } from '../../extension-records/manifest/theme-tokens';
import { extensionSettingsKey } from '../registry/extension-data';
import type { PackageFile } from '../package/package-rules';
import { readPackage } from '../registry/package-store';
import { checkAssetPath, dataUrlOf } from '../runtime/services/assets';
import type { ContributedTheme } from './collect';
import { isRecord } from './invoke';
import { boundVariables } from './theme-settings';

type Mode = 'dark' | 'light';

/** The CSS variable of a token: "color.background" is "background", "radius.card" is "radius-card". */
export function tokenVariable(token: string): string {
  const [prefix, ...rest] = token.split('.');
  const name = rest.join('-').replace(/[._]/g, '-');
  return prefix === 'color' ? name : `${prefix}-${name}`;
}

function valueFor(value: unknown, mode: Mode): string | null {
  if (typeof value === 'string') return value;
  if (!isRecord(value)) return null;
  const chosen = value[mode] ?? value[mode === 'dark' ? 'light' : 'dark'];
  return typeof chosen === 'string' ? chosen : null;
}

const FONT_FORMATS = ['woff2', 'woff', 'ttf', 'otf'];
const IMAGE_FORMATS = ['svg', 'png', 'jpg', 'jpeg', 'gif', 'webp'];

/** Font roles by asset name, the first named asset of a role winning, with each role's stack. */
const FONT_ROLES = [
  { role: 'Sans', assets: ['fontUi', 'fontSans'], variable: 'font-sans', stack: 'ui-sans-serif, system-ui' },
  { role: 'Mono', assets: ['fontMono'], variable: 'font-mono', stack: 'ui-monospace, monospace' },
  { role: 'Serif', assets: ['fontSerif'], variable: 'font-serif', stack: 'ui-serif, Georgia, serif' },
] as const;

/** The data URL of a packaged asset in one of `formats`; anything else, or a path outside the package, gives nothing. */
function packagedAsset(files: readonly PackageFile[], path: string | undefined, formats: readonly string[]): string | null {
  if (path === undefined) return null;
  let checked: string;
  try {
    checked = checkAssetPath(path);
  } catch {
    return null;
  }
  if (!formats.includes(checked.slice(checked.lastIndexOf('.') + 1).toLowerCase())) return null;
  const bytes = files.find((file) => file.path === checked)?.bytes;
  return bytes ? dataUrlOf(checked, bytes) : null;
}

/** A face name that stays inside its CSS quotes. */
const faceName = (...parts: string[]) => parts.join(' ').replace(/[^A-Za-z0-9._ -]/g, '');

/** `saved` holds the extension's saved settings, over which the bound fields' defaults apply. */
export function themeOfContribution(
  theme: ContributedTheme,
  files: readonly PackageFile[] = [],
  saved: Record<string, unknown> = {},
): Theme {
  const palettes: Record<Mode, Record<string, string>> = { dark: {}, light: {} };
  let fontFamily: string | undefined;
  for (const [token, value] of Object.entries(theme.tokens)) {
    if (token === 'font.sans') {
      fontFamily = valueFor(value, 'light') ?? undefined;
      continue;
    }
    for (const mode of ['dark', 'light'] as const) {
      const resolved = valueFor(value, mode);
      if (resolved !== null) palettes[mode][tokenVariable(token)] = resolved;
    }
  }
  for (const [name, value] of Object.entries(theme.variables)) {
    if (!CUSTOM_PROPERTY.test(name)) continue;
    for (const mode of ['dark', 'light'] as const) {
      const resolved = valueFor(value, mode);
      if (resolved !== null && isSafeTokenValue(resolved)) palettes[mode][name.slice(2)] = resolved;
    }
  }
  const fontFaces: FontFace[] = [];
  for (const { role, assets, variable, stack } of FONT_ROLES) {
    const url = assets.map((name) => packagedAsset(files, theme.assets[name], FONT_FORMATS)).find((found) => found !== null);
    if (!url) continue;
    const family = faceName('Vesk Extension', theme.extensionId, theme.contributionId, role);
    fontFaces.push({ family, url });
    if (role === 'Sans') {
      fontFamily = `"${family}", ${fontFamily ?? stack}`;
      continue;
    }
    for (const mode of ['dark', 'light'] as const) palettes[mode][variable] = `"${family}", ${palettes[mode][variable] ?? stack}`;
  }
  const background = packagedAsset(files, theme.assets.backgroundImage, IMAGE_FORMATS);
  if (background) {
    for (const mode of ['dark', 'light'] as const) {
      palettes[mode]['app-background-image'] = `url("${background}")`;
      palettes[mode]['app-background-size'] = 'cover';
    }
  }
  const bound = boundVariables(theme.settingBindings, saved, background ? `url("${background}")` : null);
  for (const mode of ['dark', 'light'] as const) Object.assign(palettes[mode], bound);
  return {
    id: theme.id,
    name: `${theme.name} (${theme.extensionName})`,
    palettes,
    ...(fontFamily ? { fontFamily } : {}),
    ...(fontFaces.length > 0 ? { fontFaces } : {}),
  };
}

let offering = 0;
let offered: readonly ContributedTheme[] = [];
let followingSettings = false;
/** What was read for the offered themes, by extension: built in at once when they are offered again. */
const packageFiles = new Map<string, readonly PackageFile[]>();
const savedSettings = new Map<string, Record<string, unknown>>();
/** Settings being edited on the Extensions screen, shown over the saved ones until the form closes. */
const previewedSettings = new Map<string, Record<string, unknown>>();
let settingsChanges = 0;

const hasAssets = (theme: ContributedTheme) => Object.keys(theme.assets).length > 0;
const hasBindings = (theme: ContributedTheme) => theme.settingBindings.length > 0;

function offerBuilt(): void {
  setExtensionThemes(
    offered.map((theme) =>
      themeOfContribution(theme, packageFiles.get(theme.extensionId) ?? [], {
        ...savedSettings.get(theme.extensionId),
        ...previewedSettings.get(theme.extensionId),
      }),
    ),
  );
}

/** A saved change of an extension's settings puts its themes' bound variables right on. */
function followSettings(): void {
  if (followingSettings) return;
  followingSettings = true;
  window.addEventListener(SETTING_CHANGED_EVENT, (event) => {
    const { key, value } = (event as CustomEvent<SettingChangedDetail>).detail;
    const theme = offered.find((candidate) => hasBindings(candidate) && extensionSettingsKey(candidate.extensionId) === key);
    if (!theme) return;
    settingsChanges += 1;
    savedSettings.set(theme.extensionId, isRecord(value) ? value : {});
    offerBuilt();
  });
}

/** Shows the extension's themes with `draft` over its saved settings; null goes back to the saved ones. */
export function previewThemeSettings(extensionId: string, draft: Record<string, unknown> | null): void {
  if (draft === null) previewedSettings.delete(extensionId);
  else previewedSettings.set(extensionId, draft);
  if (offered.some((theme) => theme.extensionId === extensionId && hasBindings(theme))) offerBuilt();
}

/** Offers the themes at once, and again with their packaged fonts and images and saved settings once those are read. */
export function offerExtensionThemes(themes: readonly ContributedTheme[]): void {
  const generation = ++offering;
  offered = themes;
  followSettings();
  const offeredIds = new Set(themes.map((theme) => theme.extensionId));
  for (const cache of [packageFiles, savedSettings]) for (const id of cache.keys()) if (!offeredIds.has(id)) cache.delete(id);
  offerBuilt();
  if (!themes.some((theme) => hasAssets(theme) || hasBindings(theme))) return;
  const changesBefore = settingsChanges;
  void Promise.all(
    themes.map(async (theme) => ({
      theme,
      files: hasAssets(theme) ? ((await readPackage(theme.extensionId)) ?? []) : [],
      saved: hasBindings(theme) ? await getSetting(extensionSettingsKey(theme.extensionId)) : null,
    })),
  )
    .then((read) => {
      if (generation !== offering) return;
      for (const { theme, files, saved } of read) {
        packageFiles.set(theme.extensionId, files);
        // A change saved while reading is newer than what was read.
        if (settingsChanges === changesBefore) savedSettings.set(theme.extensionId, isRecord(saved) ? saved : {});
      }
      offerBuilt();
    })
    .catch((error: unknown) => console.error('[extensions] failed to read packaged theme assets or settings', error));
}
