// An extension theme as the window applies it: its tokens become the palette variables of both
// colour modes.
import type { Theme } from '../../app/theme';
import type { ContributedTheme } from './collect';
import { isRecord } from './invoke';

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

export function themeOfContribution(theme: ContributedTheme): Theme {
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
  return { id: theme.id, name: `${theme.name} (${theme.extensionName})`, palettes, ...(fontFamily ? { fontFamily } : {}) };
}
