import { useState, useSyncExternalStore } from 'react';
import { availableThemes, findTheme, watchThemes } from '../../data/theme';
import { BUILTIN_WORKING_STYLES } from '../../agent';
import { useSettingsStore } from '../../data/settings-store';
import {
  MAX_FONT_SIZE,
  MIN_FONT_SIZE,
  readSendShortcut,
  readThemeMode,
  type BooleanSettingKey,
} from '../../data/settings-values';
import { errorMessage } from '../../lib/backend';
import { DavirSwitch } from '../../davir';
import { AssistantBehaviorField } from '../../extensions';
import { AppUpdatesSettings } from '../../updates';
import { committedFontSize } from './font-size-field';
import { SEND_SHORTCUT_OPTIONS, THEME_MODE_OPTIONS } from './general-options';

const SWITCHES: readonly { key: BooleanSettingKey; label: string; hint: string }[] = [
  {
    key: 'context_saver_enabled',
    label: 'Context Saver',
    hint: 'Compact long shell output before the agent reads it.',
  },
  {
    key: 'caveman_talk_enabled',
    label: 'Rideruv Adur',
    hint: 'Let the agent switch to very terse replies when you ask, for example with /caveman.',
  },
  {
    key: 'context_scout_enabled',
    label: 'Zividuz Eduze',
    hint: 'Scan the workspace and suggest the files that matter before a prompt is sent.',
  },
  {
    key: 'workspace_profile_files_enabled',
    label: 'Workspace profile files',
    hint: 'Give the agent SOUL.md, IDENTITY.md and USER.md from the workspace root.',
  },
  {
    key: 'sidebar_group_chats_by_date',
    label: 'Group chats by date',
    hint: 'Sort the chat list under Pinned, Today, Yesterday and older dates.',
  },
  {
    key: 'semantic_search_background_updates_enabled',
    label: 'Background chat indexing',
    hint: 'Add new chats to the related-chats search while the app is idle, once Semantic Search is set up.',
  },
];

/** The settings store's own preferences: appearance, sending, working style and switches. */
export function GeneralSettings() {
  const settings = useSettingsStore();
  const themes = useSyncExternalStore(watchThemes, availableThemes);
  const [error, setError] = useState<string | null>(null);
  // What is typed into the font-size field while it is being edited.
  const [typedFontSize, setTypedFontSize] = useState<string | null>(null);
  const run = (action: Promise<void>) => {
    setError(null);
    action.catch((failure: unknown) => setError(errorMessage(failure)));
  };
  const commitFontSize = () => {
    if (typedFontSize === null) return;
    setTypedFontSize(null);
    const size = committedFontSize(typedFontSize, settings.fontSize);
    if (size !== settings.fontSize) run(settings.setFontSize(size));
  };

  return (
    <section className="settings-section" aria-label="General">
      <h2>General</h2>
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      <label className="settings-field">
        <span>Theme</span>
        <select
          name="theme"
          value={settings.theme}
          onChange={(event) => run(settings.setThemeMode(readThemeMode(event.target.value)))}
        >
          {THEME_MODE_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </label>
      <label className="settings-field">
        <span>Color theme</span>
        <select
          name="theme_id"
          value={findTheme(settings.themeId).id}
          onChange={(event) => run(settings.setThemeId(event.target.value))}
        >
          {themes.map((theme) => (
            <option key={theme.id} value={theme.id}>
              {theme.name}
            </option>
          ))}
        </select>
      </label>
      <label className="settings-field">
        <span>Font size</span>
        <input
          name="font_size"
          type="number"
          min={MIN_FONT_SIZE}
          max={MAX_FONT_SIZE}
          value={typedFontSize ?? settings.fontSize}
          onChange={(event) => setTypedFontSize(event.target.value)}
          onBlur={commitFontSize}
          onKeyDown={(event) => {
            if (event.key === 'Enter') commitFontSize();
          }}
        />
      </label>
      <label className="settings-field">
        <span>Send messages with</span>
        <select
          name="send_shortcut"
          value={settings.sendShortcut}
          onChange={(event) => run(settings.setSendShortcut(readSendShortcut(event.target.value)))}
        >
          {SEND_SHORTCUT_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </label>
      <AssistantBehaviorField />
      <label className="settings-field">
        <span>Default working style</span>
        <select
          name="default_working_style"
          value={settings.defaultWorkingStyle}
          onChange={(event) => run(settings.setDefaultWorkingStyle(event.target.value))}
        >
          {BUILTIN_WORKING_STYLES.map((style) => (
            <option key={style.id} value={style.id}>
              {style.label}
            </option>
          ))}
        </select>
      </label>
      {SWITCHES.map((entry) => (
        <label className="settings-field settings-switch" key={entry.key}>
          <input
            type="checkbox"
            role="switch"
            name={entry.key}
            checked={settings.flags[entry.key]}
            onChange={(event) => run(settings.setFlag(entry.key, event.target.checked))}
          />
          <span>{entry.label}</span>
          <span className="settings-hint">{entry.hint}</span>
        </label>
      ))}
      <DavirSwitch />
      <AppUpdatesSettings />
    </section>
  );
}
