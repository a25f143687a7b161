// The model's preference tools: read and change the default working style, the theme, the
// colour mode and the font size through the settings store, so the window shows them at once.
import { getAppDb } from '../../data/app-db';
import { useSettingsStore } from '../../data/settings-store';
import type { ThemeMode } from '../../data/settings-values';
import { BUILTIN_WORKING_STYLES } from '../prompt/working-styles';
import { THEME_IDS } from '../../data/theme';
import {
  answer,
  type AppTool,
  objectSchema,
  pretty,
  registerAppTools,
  str,
  textProperty,
  TOOL,
  type ToolCall,
  type ToolCallResult,
  type ToolRegistry,
  toolRegistry,
} from '../../tools';

const MODES: readonly ThemeMode[] = ['light', 'dark', 'system'];

function currentPreferences() {
  const settings = useSettingsStore.getState();
  return {
    default_working_style: settings.defaultWorkingStyle,
    theme_id: settings.themeId,
    mode: settings.theme,
    font_size: settings.fontSize,
  };
}

async function isWorkingStyle(id: string): Promise<boolean> {
  if (BUILTIN_WORKING_STYLES.some((style) => style.id === id)) return true;
  const db = await getAppDb();
  const rows = await db.select('SELECT 1 AS found FROM assistant_working_styles WHERE id = $1', [id]);
  return rows.length > 0;
}

async function getPreferences(call: ToolCall): Promise<ToolCallResult> {
  return answer(call, pretty(currentPreferences()));
}

async function configurePreferences(call: ToolCall): Promise<ToolCallResult> {
  const { input } = call;
  const style = str(input.default_working_style);
  const themeId = str(input.theme_id);
  const mode = input.mode;
  const fontSize = input.font_size;
  if (!style && !themeId && mode === undefined && fontSize === undefined) {
    return answer(
      call,
      'configure_app_preferences needs at least one of default_working_style, theme_id, mode, or font_size.',
      true,
    );
  }
  if (style && !(await isWorkingStyle(style))) {
    return answer(call, 'default_working_style must match a built-in or custom working style id.', true);
  }
  if (themeId && !THEME_IDS.includes(themeId)) return answer(call, `Unknown theme_id '${themeId}'.`, true);
  if (mode !== undefined && !MODES.includes(mode as ThemeMode)) {
    return answer(call, 'mode must be light, dark, or system.', true);
  }
  if (fontSize !== undefined && (typeof fontSize !== 'number' || !Number.isFinite(fontSize))) {
    return answer(call, 'font_size must be a number.', true);
  }
  const settings = useSettingsStore.getState();
  if (mode !== undefined) await settings.setThemeMode(mode as ThemeMode);
  if (themeId) await settings.setThemeId(themeId);
  if (typeof fontSize === 'number') await settings.setFontSize(fontSize);
  if (style) await settings.setDefaultWorkingStyle(style);
  return answer(call, pretty({ ...currentPreferences(), setting_key: 'default_working_style' }));
}

const TOOLS: Record<string, AppTool> = {
  [TOOL.get_app_preferences]: {
    schema: {
      description: 'Shows the default working style, theme, colour mode and font size.',
      input_schema: objectSchema({}),
    },
    run: getPreferences,
  },
  [TOOL.configure_app_preferences]: {
    schema: {
      description: 'Changes the default working style, theme, colour mode or font size.',
      input_schema: objectSchema({
        default_working_style: textProperty('Id of a built-in or custom working style.'),
        theme_id: textProperty('Id of a theme.'),
        mode: { type: 'string', enum: [...MODES] },
        font_size: { type: 'number', description: 'Font size in pixels.' },
      }),
    },
    run: configurePreferences,
  },
};

/** Adds the two preference tools; returns a function that removes them again. */
export function registerPreferenceTools(registry: ToolRegistry = toolRegistry): () => void {
  return registerAppTools(registry, TOOLS);
}
