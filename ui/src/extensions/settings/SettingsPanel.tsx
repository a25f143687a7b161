// An extension's settings form, built from its settings schemas: fields in their sections and
// order, shown while their visibility rules hold, action fields that run the extension's command,
// and theme settings previewed while they are edited.
import { useEffect, useMemo, useRef, useState } from 'react';
import { SETTING_CHANGED_EVENT, type SettingChangedDetail } from '../../data/settings';
import { previewThemeSettings } from '../contributions/themes';
import { extensionSettingsKey } from '../registry/extension-data';
import type { ExtensionRecord } from '../../extension-records/records';
import { readExtensionSettings, saveExtensionSettings } from './extension-settings';
import { SettingsActionField } from './SettingsActionField';
import { SettingsControl } from './SettingsControl';
import {
  type SettingsField,
  type SettingsValues,
  holdsNoValue,
  invalidFields,
  orderedFields,
  settingsSections,
} from './settings-fields';
import { visibilityHolds } from './visibility';

type Notice = { title: string; text: string; failed?: boolean };

/** The JSON value of a field's text, or undefined when it does not read as JSON. */
function jsonValue(field: SettingsField, text: string): { value: unknown } | undefined {
  try {
    const value: unknown = JSON.parse(text);
    return { value: field.type === 'string' ? text : value };
  } catch {
    return text.trim() === '' && !field.required ? { value: field.type === 'string' ? '' : null } : undefined;
  }
}

export function SettingsPanel({ record }: { record: ExtensionRecord }) {
  const [loaded, setLoaded] = useState<{ fields: SettingsField[]; values: SettingsValues } | null>(null);
  const [draft, setDraft] = useState<SettingsValues>({});
  const [jsonTexts, setJsonTexts] = useState<Record<string, string>>({});
  const [secrets, setSecrets] = useState<Record<string, string>>({});
  const [invalid, setInvalid] = useState<string[]>([]);
  const [notice, setNotice] = useState<Notice | null>(null);
  const sections = useMemo(() => settingsSections(record.manifest), [record.manifest]);

  useEffect(() => {
    void readExtensionSettings(record).then((settings) => {
      setLoaded(settings);
      setDraft(settings.values);
      setJsonTexts({});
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

  const fields = loaded?.fields ?? [];
  const shown = (field: SettingsField) => visibilityHolds(field.visibleWhen, draft);
  const wrongNow = (): string[] => [
    ...invalidFields(fields, draft, shown),
    ...Object.entries(jsonTexts).flatMap(([key, text]) => {
      const field = fields.find((candidate) => candidate.key === key);
      return field && shown(field) && !jsonValue(field, text) ? [key] : [];
    }),
  ];

  // Theme settings show on the window as they are edited; a value that cannot be saved keeps the saved one.
  const themed = fields.some((field) => field.setsThemeVariable);
  const previewKey = themed ? JSON.stringify(draft) : '';
  useEffect(() => {
    if (!themed) return;
    const wrong = new Set(invalidFields(fields, draft));
    previewThemeSettings(record.id, Object.fromEntries(Object.entries(draft).filter(([key]) => !wrong.has(key))));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- previewKey stands for the draft
  }, [record.id, themed, previewKey]);
  useEffect(() => () => previewThemeSettings(record.id, null), [record.id]);

  if (!loaded || fields.length === 0) return null;

  const save = () => {
    const wrong = wrongNow();
    setInvalid(wrong);
    if (wrong.length > 0) {
      setNotice({ title: "Couldn’t save settings", text: 'Fix the highlighted settings before saving.', failed: true });
      return;
    }
    saveExtensionSettings(record, fields, draft, secrets)
      .then(() => {
        setSecrets({});
        setJsonTexts({});
        setNotice({ title: 'Settings saved', text: `${record.manifest.name} settings were saved.` });
      })
      .catch((error: unknown) => setNotice({ title: "Couldn’t save settings", text: String(error), failed: true }));
  };

  const editJson = (field: SettingsField, text: string) => {
    setJsonTexts((current) => ({ ...current, [field.key]: text }));
    const parsed = jsonValue(field, text);
    if (parsed) setDraft((current) => ({ ...current, [field.key]: parsed.value }));
  };

  const fieldRow = (field: SettingsField) =>
    field.kind === 'action' ? (
      <SettingsActionField key={field.key} record={record} field={field} />
    ) : (
      <label key={field.key} className="extension-settings__field" data-field={field.key} data-invalid={invalid.includes(field.key) || undefined}>
        <span>{field.title}</span>
        <SettingsControl
          field={field}
          value={field.kind === 'password' ? (secrets[field.key] ?? '') : draft[field.key]}
          jsonText={jsonTexts[field.key]}
          onJsonText={(text) => editJson(field, text)}
          onChange={(value) =>
            holdsNoValue(field)
              ? setSecrets((current) => ({ ...current, [field.key]: String(value) }))
              : setDraft((current) => ({ ...current, [field.key]: value }))
          }
        />
        {field.description ? <span className="muted">{field.description}</span> : null}
      </label>
    );

  const visible = orderedFields(fields).filter(shown);
  const declared = new Set(sections.map((section) => section.id));
  const loose = visible.filter((field) => !field.section || !declared.has(field.section));

  return (
    <section className="extension-settings" aria-label={`Settings of ${record.manifest.name}`}>
      <h4>Settings</h4>
      {loose.map(fieldRow)}
      {sections.map((section) => {
        const inSection = visible.filter((field) => field.section === section.id);
        if (inSection.length === 0) return null;
        return (
          <fieldset key={section.id} className="extension-settings__section" data-section={section.id}>
            <legend>{section.title}</legend>
            {section.description ? <p className="muted">{section.description}</p> : null}
            {inSection.map(fieldRow)}
          </fieldset>
        );
      })}
      <div className="extension-settings__actions">
        <button type="button" onClick={save}>
          Save settings
        </button>
        <button
          type="button"
          onClick={() => {
            setDraft(Object.fromEntries(fields.filter((field) => !holdsNoValue(field)).map((field) => [field.key, field.defaultValue])));
            setJsonTexts({});
            setNotice({ title: 'Defaults restored', text: 'Save to keep the default settings.' });
          }}
        >
          Restore defaults
        </button>
        <button
          type="button"
          onClick={() => {
            setDraft(loaded.values);
            setJsonTexts({});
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
