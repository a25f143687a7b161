// The window's theme as a custom view receives it: the colour scheme and the computed values of
// the window's design tokens, the built-in theme's where the window has none.
import { THEMES } from '../data/theme';

export interface ThemeSnapshot {
  colorScheme: 'light' | 'dark';
  tokens: Record<string, string>;
}

const TOKENS = [
  'background', 'foreground', 'card', 'card-foreground', 'popover', 'popover-foreground', 'primary',
  'primary-foreground', 'secondary', 'secondary-foreground', 'muted', 'muted-foreground', 'accent',
  'accent-foreground', 'destructive', 'destructive-foreground', 'border', 'input', 'ring', 'radius',
  'font-sans', 'font-mono', 'font-serif',
  'app-background-image', 'app-background-size', 'app-background-position', 'app-background-repeat',
  'app-background-opacity', 'app-bg-overlay', 'app-scrollbar-size', 'app-scrollbar-track', 'app-scrollbar-thumb',
  'app-scrollbar-thumb-hover', 'app-scrollbar-radius',
  'extension-success', 'extension-success-foreground', 'extension-warning', 'extension-warning-foreground',
  'extension-info', 'extension-info-foreground', 'extension-danger', 'extension-danger-foreground',
  'sidebar', 'sidebar-foreground', 'sidebar-border', 'sidebar-accent', 'sidebar-accent-foreground',
  'chat-bubble-user', 'chat-bubble-user-foreground', 'chat-bubble-user-border',
  'assistant-surface', 'assistant-surface-foreground',
  'extension-font-size-xs', 'extension-font-size-sm', 'extension-font-size-base', 'extension-font-size-lg',
  'extension-line-height-tight', 'extension-line-height-normal',
];

const DEFAULT_FONTS: Record<string, string> = {
  'font-sans': 'ui-sans-serif, system-ui',
  'font-mono': 'ui-monospace, monospace',
  'font-serif': 'ui-serif, Georgia, serif',
};

/** The window stylesheet's defaults of the tokens it derives: a literal value or the palette token it follows. */
const DERIVED: Record<string, { value: string } | { from: string }> = {
  sidebar: { value: 'transparent' },
  'sidebar-foreground': { from: 'foreground' },
  'sidebar-border': { from: 'border' },
  'sidebar-accent': { from: 'card' },
  'sidebar-accent-foreground': { from: 'foreground' },
  'chat-bubble-user': { from: 'card' },
  'chat-bubble-user-foreground': { from: 'foreground' },
  'chat-bubble-user-border': { from: 'border' },
  'assistant-surface': { value: 'transparent' },
  'assistant-surface-foreground': { from: 'foreground' },
  'extension-font-size-xs': { value: '0.75rem' },
  'extension-font-size-sm': { value: '0.875rem' },
  'extension-font-size-base': { value: '1rem' },
  'extension-font-size-lg': { value: '1.125rem' },
  'extension-line-height-tight': { value: '1.25' },
  'extension-line-height-normal': { value: '1.5' },
};

const SAFE_NAME = /^[a-z0-9-]+$/;
const UNSAFE_VALUE = /[{}<>]/;

export function themeSnapshot(root: HTMLElement = document.documentElement): ThemeSnapshot {
  const style = getComputedStyle(root);
  const colorScheme = root.dataset.theme === 'light' ? 'light' : 'dark';
  const defaults: Record<string, string> = { ...DEFAULT_FONTS, ...THEMES[0]!.palettes[colorScheme] };
  const tokens: Record<string, string> = {};
  for (const name of TOKENS) {
    const derived = DERIVED[name];
    const fallback = derived && 'from' in derived ? tokens[derived.from] : (derived?.value ?? defaults[name]);
    const value = style.getPropertyValue(`--${name}`).trim() || fallback;
    if (value) tokens[name] = value;
  }
  const rootFontSize = style.fontSize.trim();
  if (rootFontSize) tokens['extension-root-font-size'] = rootFontSize;
  return { colorScheme, tokens };
}

/** Calls `onChange` with the new snapshot whenever the window's theme changes; returns the unsubscriber. */
export function watchThemeSnapshot(onChange: (theme: ThemeSnapshot) => void, root: HTMLElement = document.documentElement): () => void {
  let last = JSON.stringify(themeSnapshot(root));
  const observer = new MutationObserver(() => {
    const theme = themeSnapshot(root);
    const text = JSON.stringify(theme);
    if (text === last) return;
    last = text;
    onChange(theme);
  });
  observer.observe(root, { attributes: true, attributeFilter: ['class', 'data-theme', 'style'] });
  return () => observer.disconnect();
}

/** The CSS variables of a snapshot; names and values that could break out of the rule are dropped. */
export function themeCss(theme: ThemeSnapshot): string {
  const lines = Object.entries(theme.tokens)
    .filter(([name, value]) => SAFE_NAME.test(name) && !UNSAFE_VALUE.test(value))
    .map(([name, value]) => `--${name}: ${value};`);
  return `:root { color-scheme: ${theme.colorScheme}; ${lines.join(' ')} }`;
}
