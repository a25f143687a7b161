// The composer's Zividuz Eduze controls: the toggle for the next prompt and its options.
import { useState } from 'react';
import { useSettingsStore } from '../../data/settings-store';
import {
  CONTEXT_SCOUT_LANGUAGES,
  type ContextScoutDepth,
  type ContextScoutIntent,
} from '../../data/settings-values';
import { languageExtensions } from '../../agent';
import './context-scout.css';

const INTENTS: readonly [ContextScoutIntent, string][] = [
  ['fix', 'Fix'],
  ['plan', 'Plan'],
  ['review', 'Review'],
];
const DEPTHS: readonly [ContextScoutDepth, string][] = [
  ['lean', 'Lean'],
  ['balanced', 'Balanced'],
  ['deep', 'Deep'],
];
const LANGUAGE_LABELS = {
  typescript: 'TypeScript',
  javascript: 'JavaScript',
  python: 'Python',
  go: 'Go',
  rust: 'Rust',
} as const;

function ContextScoutOptions() {
  const settings = useSettingsStore();
  const languages = settings.contextScoutLanguages;
  const toggleLanguage = (language: (typeof CONTEXT_SCOUT_LANGUAGES)[number]) => {
    const next = languages.includes(language)
      ? languages.filter((entry) => entry !== language)
      : [...languages, language];
    void settings.setContextScoutLanguages(next);
  };
  return (
    <fieldset className="context-scout-options" aria-label="Zividuz Eduze options">
      <label>
        Intent
        <select
          name="context_scout_intent"
          value={settings.contextScoutIntent}
          onChange={(event) =>
            void settings.setContextScoutIntent(event.target.value as ContextScoutIntent)
          }
        >
          {INTENTS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label>
        Depth
        <select
          name="context_scout_depth"
          value={settings.contextScoutDepth}
          onChange={(event) =>
            void settings.setContextScoutDepth(event.target.value as ContextScoutDepth)
          }
        >
          {DEPTHS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <div className="context-scout-options__languages" role="group" aria-label="Languages">
        {CONTEXT_SCOUT_LANGUAGES.map((language) => (
          <label key={language} title={languageExtensions([language]).join(' ')}>
            <input
              type="checkbox"
              checked={languages.includes(language)}
              onChange={() => toggleLanguage(language)}
            />
            {LANGUAGE_LABELS[language]}
          </label>
        ))}
      </div>
      <label>
        <input
          type="checkbox"
          checked={settings.flags.context_scout_confirm_before_send}
          onChange={(event) =>
            void settings.setFlag('context_scout_confirm_before_send', event.target.checked)
          }
        />
        Review context before sending
      </label>
    </fieldset>
  );
}

export function ContextScoutControls({ hasWorkspace }: { hasWorkspace: boolean }) {
  const enabled = useSettingsStore((settings) => settings.flags.context_scout_enabled);
  const setFlag = useSettingsStore((settings) => settings.setFlag);
  const [showOptions, setShowOptions] = useState(false);
  return (
    <span className="context-scout-controls">
      <button
        type="button"
        aria-pressed={enabled}
        disabled={!hasWorkspace}
        title={
          hasWorkspace
            ? 'Scan the workspace and prepare a task brief for the next prompt.'
            : 'Choose a workspace to use Zividuz Eduze.'
        }
        onClick={() => void setFlag('context_scout_enabled', !enabled)}
      >
        Zividuz Eduze
      </button>
      <button
        type="button"
        aria-expanded={showOptions}
        aria-label="Zividuz Eduze options"
        onClick={() => setShowOptions((open) => !open)}
      >
        ⋯
      </button>
      {showOptions && <ContextScoutOptions />}
    </span>
  );
}
