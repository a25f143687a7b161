// The settings store: appearance and user preferences of the `settings` table.
import { create } from 'zustand';
import {
  applyAppearance,
  availableThemes,
  isExtensionThemeId,
  THEME_IDS,
  watchSystemColorScheme,
  watchThemes,
} from './theme';

/** A stored extension theme is kept while its extension may still offer it after the start. */
const storedThemeId = (value: unknown) =>
  typeof value === 'string' && isExtensionThemeId(value) ? value : readThemeId(value, THEME_IDS);
import { getAppDb } from './app-db';
import { parseSettingValue, setSetting } from './settings';
import {
  BOOLEAN_SETTINGS,
  clampFontSize,
  type BooleanSettingKey,
  type ContextScoutDepth,
  type ContextScoutIntent,
  type ContextScoutLanguage,
  DEFAULT_FONT_SIZE,
  normalizeWorkspacePath,
  readBoolean,
  readContextScoutDepth,
  readContextScoutIntent,
  readContextScoutLanguages,
  readFontSize,
  readHiddenWorkspacePaths,
  readSendShortcut,
  readThemeId,
  readThemeMode,
  readWorkingStyle,
  type SendShortcut,
  type ThemeMode,
} from './settings-values';
import { numberedMarkers } from './sql-lists';

export interface SettingsValues {
  themeId: string;
  theme: ThemeMode;
  fontSize: number;
  defaultWorkingStyle: string;
  flags: Record<BooleanSettingKey, boolean>;
  contextScoutIntent: ContextScoutIntent;
  contextScoutDepth: ContextScoutDepth;
  contextScoutLanguages: ContextScoutLanguage[];
  sendShortcut: SendShortcut;
  recentWorkspaceHiddenPaths: string[];
}

export interface SettingsState extends SettingsValues {
  loaded: boolean;
  loadSettings(): Promise<void>;
  setThemeId(themeId: string): Promise<void>;
  setThemeMode(mode: ThemeMode): Promise<void>;
  setFontSize(size: number): Promise<void>;
  setDefaultWorkingStyle(style: string): Promise<void>;
  setFlag(key: BooleanSettingKey, value: boolean): Promise<void>;
  setContextScoutIntent(intent: ContextScoutIntent): Promise<void>;
  setContextScoutDepth(depth: ContextScoutDepth): Promise<void>;
  setContextScoutLanguages(languages: ContextScoutLanguage[]): Promise<void>;
  setSendShortcut(shortcut: SendShortcut): Promise<void>;
  forgetRecentWorkspacePath(path: string): Promise<void>;
  restoreRecentWorkspacePath(path: string): Promise<void>;
}

const storeKeys = [
  'theme_id',
  'theme',
  'font_size',
  'default_working_style',
  'context_scout_intent',
  'context_scout_depth',
  'context_scout_languages',
  'send_shortcut',
  'recent_workspace_hidden_paths',
  ...Object.keys(BOOLEAN_SETTINGS),
];

/** The store's values from the stored texts by key; absent keys take their defaults. */
export function readSettingsValues(stored: ReadonlyMap<string, unknown>): SettingsValues {
  const flags = {} as Record<BooleanSettingKey, boolean>;
  for (const [key, fallback] of Object.entries(BOOLEAN_SETTINGS)) {
    flags[key as BooleanSettingKey] = readBoolean(stored.get(key), fallback);
  }
  return {
    themeId: storedThemeId(stored.get('theme_id')),
    theme: readThemeMode(stored.get('theme')),
    fontSize: readFontSize(stored.get('font_size')),
    defaultWorkingStyle: readWorkingStyle(stored.get('default_working_style')),
    flags,
    contextScoutIntent: readContextScoutIntent(stored.get('context_scout_intent')),
    contextScoutDepth: readContextScoutDepth(stored.get('context_scout_depth')),
    contextScoutLanguages: readContextScoutLanguages(stored.get('context_scout_languages')),
    sendShortcut: readSendShortcut(stored.get('send_shortcut')),
    recentWorkspaceHiddenPaths: readHiddenWorkspacePaths(stored.get('recent_workspace_hidden_paths')),
  };
}

async function loadStoredSettings(): Promise<Map<string, unknown>> {
  const db = await getAppDb();
  const rows = await db.select<{ key: string; value: string }>(
    `SELECT key, value FROM settings WHERE key IN (${numberedMarkers(storeKeys.length)})`,
    storeKeys,
  );
  return new Map(rows.map((row) => [row.key, parseSettingValue(row.value)]));
}

let stopWatchingColorScheme: (() => void) | null = null;
let stopWatchingThemes: (() => void) | null = null;

export const useSettingsStore = create<SettingsState>()((set, get) => {
  const applyCurrent = () => {
    const { themeId, theme, fontSize } = get();
    applyAppearance({ themeId, mode: theme, fontSize });
  };

  return {
    ...readSettingsValues(new Map()),
    loaded: false,

    async loadSettings() {
      set({ ...readSettingsValues(await loadStoredSettings()), loaded: true });
      applyCurrent();
      stopWatchingColorScheme ??= watchSystemColorScheme(() => {
        if (get().theme === 'system') applyCurrent();
      });
      stopWatchingThemes ??= watchThemes(applyCurrent);
    },

    async setThemeId(themeId) {
      const id = readThemeId(themeId, availableThemes().map((theme) => theme.id));
      await setSetting('theme_id', id);
      set({ themeId: id });
      applyCurrent();
    },

    async setThemeMode(mode) {
      await setSetting('theme', mode);
      set({ theme: mode });
      applyCurrent();
    },

    async setFontSize(size) {
      const fontSize = clampFontSize(Number.isFinite(size) ? size : DEFAULT_FONT_SIZE);
      await setSetting('font_size', fontSize);
      set({ fontSize });
      applyCurrent();
    },

    async setDefaultWorkingStyle(style) {
      await setSetting('default_working_style', style);
      set({ defaultWorkingStyle: style });
    },

    async setFlag(key, value) {
      await setSetting(key, value);
      set({ flags: { ...get().flags, [key]: value } });
    },

    async setContextScoutIntent(intent) {
      await setSetting('context_scout_intent', intent);
      set({ contextScoutIntent: intent });
    },

    async setContextScoutDepth(depth) {
      await setSetting('context_scout_depth', depth);
      set({ contextScoutDepth: depth });
    },

    async setContextScoutLanguages(languages) {
      const known = readContextScoutLanguages(languages);
      await setSetting('context_scout_languages', known);
      set({ contextScoutLanguages: known });
    },

    async setSendShortcut(shortcut) {
      await setSetting('send_shortcut', shortcut);
      set({ sendShortcut: shortcut });
    },

    async forgetRecentWorkspacePath(path) {
      const trimmed = path.trim();
      const hidden = get().recentWorkspaceHiddenPaths;
      const key = normalizeWorkspacePath(trimmed);
      if (trimmed === '' || hidden.some((entry) => normalizeWorkspacePath(entry) === key)) return;
      const next = [...hidden, trimmed];
      await setSetting('recent_workspace_hidden_paths', next);
      set({ recentWorkspaceHiddenPaths: next });
    },

    async restoreRecentWorkspacePath(path) {
      const key = normalizeWorkspacePath(path);
      const next = get().recentWorkspaceHiddenPaths.filter(
        (entry) => normalizeWorkspacePath(entry) !== key,
      );
      await setSetting('recent_workspace_hidden_paths', next);
      set({ recentWorkspaceHiddenPaths: next });
    },
  };
});
