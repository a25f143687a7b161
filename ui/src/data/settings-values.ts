// Reading the settings store's keys: every stored value is checked, wrong ones fall back.

export type ThemeMode = 'light' | 'dark' | 'system';
export type ContextScoutIntent = 'fix' | 'plan' | 'review';
export type ContextScoutDepth = 'lean' | 'balanced' | 'deep';
export type ContextScoutLanguage = 'typescript' | 'javascript' | 'python' | 'go' | 'rust';
export type SendShortcut = 'mod' | 'ctrl' | 'alt' | 'enter';

export const DEFAULT_THEME_ID = 'vesktarn';
export const DEFAULT_FONT_SIZE = 18;
export const MIN_FONT_SIZE = 12;
export const MAX_FONT_SIZE = 24;
export const CONTEXT_SCOUT_LANGUAGES: readonly ContextScoutLanguage[] = [
  'typescript',
  'javascript',
  'python',
  'go',
  'rust',
];

/** Boolean keys of the settings store and their defaults. */
export const BOOLEAN_SETTINGS = {
  context_saver_enabled: false,
  caveman_talk_enabled: false,
  context_scout_enabled: false,
  computer_use_enabled: false,
  workspace_profile_files_enabled: false,
  sidebar_group_chats_by_date: false,
  semantic_search_background_updates_enabled: false,
  app_update_remote_approval_enabled: false,
  app_update_auto_check_enabled: true,
  context_scout_confirm_before_send: false,
  data_protection_prompt_filter_enabled: false,
  data_protection_tool_outputs_filter_enabled: false,
  data_protection_persist_originals_for_reveal: false,
} as const;

export type BooleanSettingKey = keyof typeof BOOLEAN_SETTINGS;

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

export function readThemeId(value: unknown, knownThemeIds: readonly string[]): string {
  return typeof value === 'string' && knownThemeIds.includes(value) ? value : DEFAULT_THEME_ID;
}

export function readThemeMode(value: unknown): ThemeMode {
  return oneOf(value, ['light', 'dark', 'system'], 'light');
}

export function clampFontSize(value: number): number {
  return Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, Math.round(value)));
}

export function readFontSize(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : DEFAULT_FONT_SIZE;
}

export function readBoolean(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

export function readWorkingStyle(value: unknown): string {
  return typeof value === 'string' && value.trim() !== '' ? value : 'balanced';
}

export function readContextScoutIntent(value: unknown): ContextScoutIntent {
  return oneOf(value, ['fix', 'plan', 'review'], 'fix');
}

export function readContextScoutDepth(value: unknown): ContextScoutDepth {
  return oneOf(value, ['lean', 'balanced', 'deep'], 'balanced');
}

/** Known languages only; none left means all of them. */
export function readContextScoutLanguages(value: unknown): ContextScoutLanguage[] {
  const list = Array.isArray(value) ? value : [];
  const known = CONTEXT_SCOUT_LANGUAGES.filter((language) => list.includes(language));
  return known.length > 0 ? known : [...CONTEXT_SCOUT_LANGUAGES];
}

export function readSendShortcut(value: unknown): SendShortcut {
  return oneOf(value, ['mod', 'ctrl', 'alt', 'enter'], 'enter');
}

/** The form paths are compared in: slashes only, no trailing slash. */
export function normalizeWorkspacePath(path: string): string {
  const slashed = path.trim().replace(/\\/g, '/');
  return slashed.length > 1 ? slashed.replace(/\/+$/, '') || '/' : slashed;
}

/** Trimmed, non-empty paths, one per normalised path (the first kept). */
export function readHiddenWorkspacePaths(value: unknown): string[] {
  const seen = new Set<string>();
  const paths: string[] = [];
  for (const entry of Array.isArray(value) ? value : []) {
    if (typeof entry !== 'string') continue;
    const path = entry.trim();
    const key = normalizeWorkspacePath(path);
    if (path === '' || seen.has(key)) continue;
    seen.add(key);
    paths.push(path);
  }
  return paths;
}
