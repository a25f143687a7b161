// An extension's settings form, built from its settings schemas.
import { useEffect, useRef, useState } from 'react';
import { SETTING_CHANGED_EVENT, type SettingChangedDetail } from '../../data/settings';
import { extensionSettingsKey } from '../registry/extension-data';
import type { ExtensionRecord } from '../registry/records';
import { readExtensionSettings, saveExtensionSettings } from './extension-settings';
import { type SettingsField, type SettingsValues, invalidFields } from './settings-fields';

type Notice = { title: string; text: string; failed?: boolean };

function FieldInput(props: { field: SettingsField; value: unknown; onChange(value: unknown): void }) {
  const { field, value, onChange } = props;
  const name = `extension-setting-${field.key}`;
  if (field.kind === 'boolean') {
    return <input type="checkbox" name={name} checked={value === true} onChange={(event) => onChange(event.target.checked)} />;
  }
  if (field.kind === 'select') {
    return (
      <select name={name} value={JSON.stringify(value)} onChange={(event) => onChange(JSON.parse(event.target.value))}>
        {field.options.map((option) => (
          <option key={JSON.stringify(option)} value={JSON.stringify(option)}>
            {String(option)}
          </option>
        ))}
      </select>
    );
  }
  const type = field.kind === 'secret' ? 'password' : field.kind === 'number' ? 'number' : 'text';
  return (
    <input
      type={type}
      name={name}
      value={value === null || value === undefined ? '' : String(value)}
      onChange={(event) => onChange(field.kind === 'number' && event.target.value !== '' ? Number(event.target.value) : event.target.value)}
    />
  );
}

export function SettingsPanel({ record }: { record: ExtensionRecord }) {
  const [loaded, setLoaded] = useState<{ fields: SettingsField[]; values: SettingsValues } | null>(null);
  const [draft, setDraft] = useState<SettingsValues>({});
  const [secrets, setSecrets] = useState<Record<string, string>>({});
  const [invalid, setInvalid] = useState<string[]>([]);
  const [notice, setNotice] = useState<Notice | null>(null);

  useEffect(() => {
    void readExtensionSettings(record).then((settings) => {
      setLoaded(settings);
      setDraft(settings.values);
    });
  }, [record]);

  // Values the extension saves itself show in the form; fields the user is editing keep the edit.
  const saved = useRef<SettingsValues>({});
  saved.current = loaded?.values ?? {};
  useEffect(() => {
    const key = extensionSettingsKey(record.id);
    const follow = (event: Event) => {
      if ((event as CustomEvent<SettingChangedDetail>).detail.key !== key) return;
      void readExtensionSettings(record).then((fresh) => {
        const before = saved.current;
        setDraft((draft) =>
          Object.fromEntries(
            Object.entries(fresh.values).map(([field, value]) => [field, draft[field] !== before[field] ? draft[field] : value]),
          ),
        );
        setLoaded(fresh);
      });
    };
    window.addEventListener(SETTING_CHANGED_EVENT, follow);
    return () => window.removeEventListener(SETTING_CHANGED_EVENT, follow);
  }, [record]);

  if (!loaded || loaded.fields.length === 0) return null;
  const fields = loaded.fields.filter((field) => field.kind !== 'action');

  const save = () => {
    const wrong = invalidFields(fields, draft);
    setInvalid(wrong);
    if (wrong.length > 0) {
      setNotice({ title: "Couldn’t save settings", text: 'Fix the highlighted settings before saving.', failed: true });
      return;
    }
    saveExtensionSettings(record, fields, draft, secrets)
      .then(() => {
        setSecrets({});
        setNotice({ title: 'Settings saved', text: `${record.manifest.name} settings were saved.` });
      })
      .catch((error: unknown) => setNotice({ title: "Couldn’t save settings", text: String(error), failed: true }));
  };

  return (
    <section className="extension-settings" aria-label={`Settings of ${record.manifest.name}`}>
      <h4>Settings</h4>
      {fields.map((field) => (
        <label key={field.key} className="extension-settings__field" data-invalid={invalid.includes(field.key) || undefined}>
          <span>{field.title}</span>
          <FieldInput
            field={field}
            value={field.kind === 'secret' ? (secrets[field.key] ?? '') : draft[field.key]}
            onChange={(value) =>
              field.kind === 'secret'
                ? setSecrets((current) => ({ ...current, [field.key]: String(value) }))
                : setDraft((current) => ({ ...current, [field.key]: value }))
            }
          />
          {field.description ? <span className="muted">{field.description}</span> : null}
        </label>
      ))}
      <div className="extension-settings__actions">
        <button type="button" onClick={save}>
          Save settings
        </button>
        <button
          type="button"
          onClick={() => {
            setDraft(Object.fromEntries(fields.map((field) => [field.key, field.defaultValue])));
            setNotice({ title: 'Defaults restored', text: 'Save to keep the default settings.' });
          }}
        >
          Restore defaults
        </button>
        <button
          type="button"
          onClick={() => {
            setDraft(loaded.values);
            setNotice({ title: 'Changes reverted', text: 'Your saved settings are back.' });
          }}
        >
          Revert
        </button>
      </div>
      {notice ? (
        <p className={notice.failed ? 'extension-settings__notice extension-settings__notice--failed' : 'extension-settings__notice'}>
          <strong>{notice.title}</strong> {notice.text}
        </p>
      ) : null}
    </section>
  );
}
