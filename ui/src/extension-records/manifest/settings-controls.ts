// How a settings field is shown: the control it names, its format or options decide the kind.
import { isObject } from './issues';

export type ControlKind =
  | 'action'
  | 'json'
  | 'model-assignment'
  | 'textarea'
  | 'color'
  | 'folder'
  | 'file'
  | 'segmented'
  | 'slider'
  | 'url'
  | 'date'
  | 'datetime-local'
  | 'password'
  | 'select'
  | 'array'
  | 'boolean'
  | 'integer'
  | 'number'
  | 'object'
  | 'string';

export const VISIBILITY_KEYS = ['x-vesk-visibleWhen', 'x-vesk-showWhen', 'ui:visibleWhen', 'visibleWhen'] as const;
export const SECTION_KEYS = ['x-vesk-section', 'x-vesk-group', 'ui:section', 'section'] as const;
export const CONTROL_KEYS = ['x-vesk-control', 'ui:widget', 'widget'] as const;
export const LABEL_KEYS = ['enumNames', 'x-vesk-enum-labels'] as const;

/** Each control a field may name, and its kind (null: the format or the type decide). */
export const CONTROL_KINDS: Readonly<Record<string, ControlKind | null>> = {
  action: 'action',
  code: 'json',
  json: 'json',
  color: 'color',
  directory: 'folder',
  folder: 'folder',
  folderPath: 'folder',
  file: 'file',
  filePath: 'file',
  model: 'model-assignment',
  'model-assignment': 'model-assignment',
  modelAssignment: 'model-assignment',
  multiline: 'textarea',
  textarea: 'textarea',
  radio: 'segmented',
  segmented: 'segmented',
  range: 'slider',
  slider: 'slider',
  url: 'url',
  toggle: null,
};

export const FORMAT_KINDS: Readonly<Record<string, ControlKind>> = {
  textarea: 'textarea',
  json: 'json',
  color: 'color',
  date: 'date',
  'date-time': 'datetime-local',
  'datetime-local': 'datetime-local',
  file: 'file',
  folder: 'folder',
  directory: 'folder',
  uri: 'url',
  url: 'url',
  'vesk-model-assignment': 'model-assignment',
  password: 'password',
  secret: 'password',
};

/** Kinds whose control edits a text. */
export const TEXT_KINDS: ReadonlySet<ControlKind> = new Set([
  'color',
  'date',
  'datetime-local',
  'file',
  'folder',
  'model-assignment',
  'textarea',
  'url',
]);

export const MAX_SEGMENTS = 4;

export function firstOf(field: Record<string, unknown>, keys: readonly string[]): unknown {
  return keys.map((key) => field[key]).find((value) => value !== undefined);
}

/** The field's type without "null". */
export function baseType(type: unknown): string {
  const found = (Array.isArray(type) ? type : [type]).find((entry) => entry !== 'null');
  return typeof found === 'string' ? found : '';
}

export interface FieldOption {
  value: unknown;
  label: string;
}

/** The options a field offers: its `enum`, or the `const` of each `oneOf` / `anyOf` entry, with their labels. */
export function fieldOptions(field: Record<string, unknown>): FieldOption[] {
  const labels = firstOf(field, LABEL_KEYS);
  const labelAt = (index: number, fallback: unknown) =>
    Array.isArray(labels) && typeof labels[index] === 'string' ? (labels[index] as string) : String(fallback);
  if (Array.isArray(field.enum)) return field.enum.map((value, index) => ({ value, label: labelAt(index, value) }));
  const entries = field.oneOf ?? field.anyOf;
  if (!Array.isArray(entries)) return [];
  return entries.filter(isObject).map((entry, index) => ({
    value: entry.const,
    label: typeof entry.title === 'string' ? entry.title : labelAt(index, entry.const),
  }));
}

/** The kind of control the field is shown with. */
export function controlKind(field: Record<string, unknown>): ControlKind {
  const control = firstOf(field, CONTROL_KEYS);
  const fromControl = typeof control === 'string' && Object.hasOwn(CONTROL_KINDS, control) ? CONTROL_KINDS[control] : null;
  if (fromControl) return fromControl;
  if (isObject(field['x-vesk-action']) || typeof field['x-vesk-command'] === 'string') return 'action';
  if (field['x-vesk-secret'] === true) return 'password';
  if (typeof field.format === 'string' && Object.hasOwn(FORMAT_KINDS, field.format)) return FORMAT_KINDS[field.format]!;
  if (fieldOptions(field).length > 0) return 'select';
  const type = baseType(field.type);
  return (['array', 'boolean', 'integer', 'number', 'object'].includes(type) ? type : 'string') as ControlKind;
}
