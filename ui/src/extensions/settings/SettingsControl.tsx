// The control of one settings field, of the kind its schema resolves to.
import { pickFile, pickFolder } from '../../lib/folder-dialog';
import type { SettingsField } from './settings-fields';

interface ControlProps {
  field: SettingsField;
  value: unknown;
  onChange(value: unknown): void;
}

const textOf = (value: unknown) => (value === null || value === undefined ? '' : String(value));
const nameOf = (field: SettingsField) => `extension-setting-${field.key}`;

const numberFrom = (text: string): number | null => (text === '' ? null : Number(text));

function PathControl({ field, value, onChange }: ControlProps) {
  const choose = async () => {
    const picked = field.kind === 'folder' ? await pickFolder(field.title) : await pickFile(field.title);
    if (picked) onChange(picked);
  };
  return (
    <span className="extension-settings__path">
      <input type="text" name={nameOf(field)} value={textOf(value)} onChange={(event) => onChange(event.target.value)} />
      <button type="button" onClick={() => void choose()}>
        Choose…
      </button>
    </span>
  );
}

function SegmentedControl({ field, value, onChange }: ControlProps) {
  return (
    <span className="extension-settings__segments" role="group" data-name={nameOf(field)}>
      {field.options.map((option) => (
        <button
          key={JSON.stringify(option.value)}
          type="button"
          aria-pressed={JSON.stringify(option.value) === JSON.stringify(value ?? null)}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </span>
  );
}

function SliderControl({ field, value, onChange }: ControlProps) {
  return (
    <span className="extension-settings__slider">
      <input
        type="range"
        name={nameOf(field)}
        min={field.minimum}
        max={field.maximum}
        step={field.step ?? (field.type === 'integer' ? 1 : 'any')}
        value={typeof value === 'number' ? value : (field.minimum ?? 0)}
        onChange={(event) => onChange(Number(event.target.value))}
      />
      <output>{textOf(value)}</output>
    </span>
  );
}

const INPUT_TYPES: Partial<Record<SettingsField['kind'], string>> = {
  color: 'color',
  date: 'date',
  'datetime-local': 'datetime-local',
  url: 'url',
  password: 'password',
  number: 'number',
  integer: 'number',
};

/** `jsonText` holds the text of a JSON field while it is edited, so half-typed JSON is not lost. */
export function SettingsControl(props: ControlProps & { jsonText?: string; onJsonText(text: string): void }) {
  const { field, value, onChange } = props;
  const name = nameOf(field);
  switch (field.kind) {
    case 'boolean':
      return <input type="checkbox" name={name} checked={value === true} onChange={(event) => onChange(event.target.checked)} />;
    case 'select':
      return (
        <select name={name} value={JSON.stringify(value ?? null)} onChange={(event) => onChange(JSON.parse(event.target.value))}>
          {field.options.map((option) => (
            <option key={JSON.stringify(option.value)} value={JSON.stringify(option.value)}>
              {option.label}
            </option>
          ))}
        </select>
      );
    case 'segmented':
      return <SegmentedControl {...props} />;
    case 'slider':
      return <SliderControl {...props} />;
    case 'file':
    case 'folder':
      return <PathControl {...props} />;
    case 'textarea':
      return <textarea name={name} rows={field.rows ?? 4} value={textOf(value)} onChange={(event) => onChange(event.target.value)} />;
    case 'json':
    case 'object':
    case 'array':
      return (
        <textarea
          name={name}
          className="extension-settings__json"
          rows={field.rows ?? 6}
          spellCheck={false}
          value={props.jsonText ?? (field.type === 'string' ? textOf(value) : JSON.stringify(value ?? null, null, 2))}
          onChange={(event) => props.onJsonText(event.target.value)}
        />
      );
    default: {
      const type = INPUT_TYPES[field.kind] ?? 'text';
      const numeric = type === 'number';
      return (
        <input
          type={type}
          name={name}
          {...(numeric ? { min: field.minimum, max: field.maximum, step: field.step ?? (field.type === 'integer' ? 1 : 'any') } : {})}
          value={textOf(value)}
          onChange={(event) => onChange(numeric ? numberFrom(event.target.value) : event.target.value)}
        />
      );
    }
  }
}
