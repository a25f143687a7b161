// Themes and how one is put on the page; the boot preferences cache the result for the first
// paint of the next start.
import type { ThemeMode } from './settings-values';

export type EffectiveMode = 'light' | 'dark';

/** A font a theme brings along, loaded under its own family name. */
export interface FontFace {
  family: string;
  url: string;
}

export interface Theme {
  id: string;
  name: string;
  fontFamily?: string;
  fontFaces?: readonly FontFace[];
  palettes: Record<EffectiveMode, Record<string, string>>;
}

export const BOOT_PREFERENCES_KEY = 'vesktarn:boot-preferences';

export const THEMES: readonly Theme[] = [
  {
    id: 'vesktarn',
    name: 'Vesk Tarn',
    palettes: {
      dark: {
        background: 'oklch(0.18 0.03 25)',
        foreground: 'oklch(0.94 0.01 30)',
        card: 'oklch(0.22 0.032 25)',
        border: 'oklch(0.3 0.03 25)',
        primary: 'oklch(0.7 0.15 32)',
        'muted-foreground': 'oklch(0.7 0.02 30)',
      },
      light: {
        background: 'oklch(0.98 0.012 25)',
        foreground: 'oklch(0.22 0.04 25)',
        card: 'oklch(1 0 0)',
        border: 'oklch(0.9 0.015 25)',
        primary: 'oklch(0.56 0.17 28)',
        'muted-foreground': 'oklch(0.5 0.03 25)',
      },
    },
  },
];

export const THEME_IDS = THEMES.map((theme) => theme.id);

const darkSchemeQuery = '(prefers-color-scheme: dark)';

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(darkSchemeQuery).matches;
}

export function effectiveMode(mode: ThemeMode, systemDark = systemPrefersDark()): EffectiveMode {
  if (mode === 'system') return systemDark ? 'dark' : 'light';
  return mode;
}

/** Calls `onChange` whenever the desktop's colour scheme changes; returns the unsubscriber. */
export function watchSystemColorScheme(onChange: () => void): () => void {
  if (typeof window.matchMedia !== 'function') return () => {};
  const query = window.matchMedia(darkSchemeQuery);
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

/** Extension themes' ids begin with "extension:". */
let offeredThemes: readonly Theme[] = THEMES;
const themeListeners = new Set<() => void>();

export function isExtensionThemeId(themeId: string): boolean {
  return themeId.startsWith('extension:');
}

export function setExtensionThemes(themes: readonly Theme[]): void {
  offeredThemes = [...THEMES, ...themes];
  for (const listener of themeListeners) listener();
}

/** Calls `listener` whenever the offered themes change; returns the unsubscriber. */
export function watchThemes(listener: () => void): () => void {
  themeListeners.add(listener);
  return () => themeListeners.delete(listener);
}

/** The built-in and the extensions' themes; the same list until they change. */
export function availableThemes(): readonly Theme[] {
  return offeredThemes;
}

/** The theme of `themeId`; the built-in one while no offered theme has that id. */
export function findTheme(themeId: string): Theme {
  return availableThemes().find((theme) => theme.id === themeId) ?? (THEMES[0] as Theme);
}

export interface AppearanceChoice {
  themeId: string;
  mode: ThemeMode;
  fontSize: number;
}

/** The variables the last applied theme set; before the first, those the boot script set from its cache. */
let appliedVariables: Set<string> | null = null;

function inlineVariables(root: HTMLElement): Set<string> {
  return new Set([...Array.from(root.style)].filter((name) => name.startsWith('--')).map((name) => name.slice(2)));
}

const FONT_FACES_ID = 'vesktarn-theme-fonts';

/** The theme's font faces as one style element, replaced with each theme. */
function applyFontFaces(faces: readonly FontFace[], doc: Document): void {
  const existing = doc.getElementById(FONT_FACES_ID);
  if (faces.length === 0) {
    existing?.remove();
    return;
  }
  const style = existing ?? doc.head.appendChild(Object.assign(doc.createElement('style'), { id: FONT_FACES_ID }));
  style.textContent = faces.map((face) => `@font-face { font-family: "${face.family}"; src: url("${face.url}"); font-display: swap; }`).join('\n');
}

/** Packaged images and fonts are far too large for the boot cache, and the next start reads them again. */
const cachedVariables = (vars: Record<string, string>) =>
  Object.fromEntries(Object.entries(vars).filter(([, value]) => !value.includes('url("data:')));

/** Applies the theme to the root element and rewrites the boot preferences. */
export function applyAppearance(choice: AppearanceChoice, doc: Document = document): void {
  const theme = findTheme(choice.themeId);
  const resolved = effectiveMode(choice.mode);
  const vars = theme.palettes[resolved];
  const root = doc.documentElement;
  root.setAttribute('data-theme', resolved);
  // A theme's own variables go with it when another theme replaces it.
  for (const name of appliedVariables ?? inlineVariables(root)) if (!(name in vars)) root.style.removeProperty(`--${name}`);
  appliedVariables = new Set(Object.keys(vars));
  for (const [name, value] of Object.entries(vars)) root.style.setProperty(`--${name}`, value);
  if (theme.fontFamily) root.style.setProperty('--font-sans', theme.fontFamily);
  else root.style.removeProperty('--font-sans');
  applyFontFaces(theme.fontFaces ?? [], doc);
  root.style.fontSize = `${choice.fontSize}px`;
  try {
    localStorage.setItem(
      BOOT_PREFERENCES_KEY,
      JSON.stringify({
        themeId: theme.id,
        mode: choice.mode,
        effectiveMode: resolved,
        fontSize: choice.fontSize,
        vars: cachedVariables(vars),
      }),
    );
  } catch {
    // Without local storage the next start paints its defaults first.
  }
}
