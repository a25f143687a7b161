// The fields of an extension's settings schemas, their defaults, and the values as saved.
import { isObject } from '../../extension-records/manifest/issues';
import type { ExtensionManifest } from '../../extension-records/manifest/manifest-types';
import { type ControlKind, type FieldOption, SECTION_KEYS, VISIBILITY_KEYS, baseType, controlKind, fieldOptions, firstOf } from '../../extension-records/manifest/settings-controls';
import { isSafeTokenValue } from '../../extension-records/manifest/theme-tokens';

export interface FieldAction {
  command: string;
  payload?: unknown;
  label?: string;
  successMessage?: string;
}

export interface SettingsField {
  key: string;
  title: string;
  description?: string;
  kind: ControlKind;
  /** The declared type without "null": what a number or integer field stores. */
  type: string;
  options: FieldOption[];
  required: boolean;
  defaultValue: unknown;
  /** The field sets a theme's CSS variable, so its text must stay a plain CSS value. */
  setsThemeVariable: boolean;
  visibleWhen?: unknown;
  section?: string;
  order?: number;
  minimum?: number;
  maximum?: number;
  step?: number;
  rows?: number;
  action?: FieldAction;
}

export interface SettingsSection {
  id: string;
  title: string;
  description?: string;
}

export type SettingsValues = Record<string, unknown>;

/** Fields that hold no saved value: secrets go to the keychain, actions run a command. */
export const holdsNoValue = (field: SettingsField) => field.kind === 'password' || field.kind === 'action';

const numberOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);
const textOf = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value : undefined);

function defaultOf(schema: Record<string, unknown>, kind: ControlKind): unknown {
  if (kind === 'password' || kind === 'action') return undefined;
  if ('default' in schema) return schema.default;
  const type = baseType(schema.type);
  if (type === 'boolean') return false;
  if (type === 'string') return '';
  return null;
}

function actionOf(schema: Record<string, unknown>): FieldAction | undefined {
  const declared = isObject(schema['x-vesk-action']) ? schema['x-vesk-action'] : {};
  const command = textOf(declared.command) ?? textOf(schema['x-vesk-command']);
  if (!command) return undefined;
  const label = textOf(declared.label);
  const successMessage = textOf(declared.successMessage);
  return { command, ...('payload' in declared ? { payload: declared.payload } : {}), ...(label ? { label } : {}), ...(successMessage ? { successMessage } : {}) };
}

function fieldOf(key: string, value: Record<string, unknown>, required: boolean): SettingsField {
  const kind = controlKind(value);
  const section = textOf(firstOf(value, SECTION_KEYS));
  const visibleWhen = firstOf(value, VISIBILITY_KEYS);
  const optional = {
    description: textOf(value.description),
    section,
    order: numberOf(value['x-vesk-order']),
    minimum: numberOf(value.minimum),
    maximum: numberOf(value.maximum),
    step: numberOf(value.multipleOf),
    rows: numberOf(value['x-vesk-rows']) ?? numberOf(value.rows),
    action: kind === 'action' ? actionOf(value) : undefined,
  };
  return {
    key,
    title: typeof value.title === 'string' ? value.title : key,
    kind,
    type: baseType(value.type),
    options: fieldOptions(value),
    required,
    defaultValue: defaultOf(value, kind),
    setsThemeVariable: isObject(value['x-vesk-theme']),
    ...(visibleWhen !== undefined ? { visibleWhen } : {}),
    ...Object.fromEntries(Object.entries(optional).filter(([, entry]) => entry !== undefined)),
  };
}

const schemasOf = (manifest: ExtensionManifest) =>
  [
    ...manifest.contributes.settings.map((contribution) => contribution.schema),
    ...manifest.contributes.themes.map((theme) => (isObject(theme.settings) ? theme.settings.schema : undefined)),
  ].map((declared) => (isObject(declared) ? declared : {}));

/** Every field of the manifest's settings contributions, then of its themes' settings, in declaration order; a key counts once. */
export function settingsFields(manifest: ExtensionManifest): SettingsField[] {
  const seen = new Set<string>();
  return schemasOf(manifest).flatMap((schema) => {
    const properties = isObject(schema.properties) ? schema.properties : {};
    const required = Array.isArray(schema.required) ? schema.required : [];
    return Object.entries(properties).flatMap(([key, value]) => {
      if (!isObject(value) || seen.has(key)) return [];
      seen.add(key);
      return [fieldOf(key, value, required.includes(key))];
    });
  });
}

/** The sections the schemas declare, in declaration order. */
export function settingsSections(manifest: ExtensionManifest): SettingsSection[] {
  const seen = new Set<string>();
  return schemasOf(manifest).flatMap((schema) => {
    const declared = schema['x-vesk-sections'] ?? schema['x-vesk-groups'];
    return (Array.isArray(declared) ? declared : []).flatMap((section) => {
      const id = isObject(section) ? textOf(section.id) : undefined;
      if (!id || seen.has(id) || !isObject(section)) return [];
      seen.add(id);
      const description = textOf(section.description);
      return [{ id, title: textOf(section.title) ?? id, ...(description ? { description } : {}) }];
    });
  });
}

/** The fields in the order they show: by `x-vesk-order` (unordered last), then as declared. */
export function orderedFields(fields: readonly SettingsField[]): SettingsField[] {
  return fields
    .map((field, index) => ({ field, index }))
    .sort((a, b) => (a.field.order ?? Infinity) - (b.field.order ?? Infinity) || a.index - b.index)
    .map(({ field }) => field);
}

/** The saved values over the schema defaults; secret and action fields are never among them. */
export function mergedValues(fields: readonly SettingsField[], saved: unknown): SettingsValues {
  const stored = isObject(saved) ? saved : {};
  const values: SettingsValues = {};
  for (const field of fields) {
    if (holdsNoValue(field)) continue;
    values[field.key] = field.key in stored ? stored[field.key] : field.defaultValue;
  }
  return values;
}

const isBlank = (value: unknown) => value === undefined || value === null || value === '';

function valueInvalid(field: SettingsField, value: unknown): boolean {
  if (isBlank(value)) return field.required;
  if (field.type === 'number' || field.type === 'integer') {
    const number = Number(value);
    if (!Number.isFinite(number) || (field.type === 'integer' && !Number.isInteger(number))) return true;
    if ((field.minimum !== undefined && number < field.minimum) || (field.maximum !== undefined && number > field.maximum)) return true;
  }
  if (field.setsThemeVariable && typeof value === 'string' && !isSafeTokenValue(value)) return true;
  return false;
}

/** The keys whose draft value cannot be saved; `shown` leaves out the fields hidden by their rules. */
export function invalidFields(fields: readonly SettingsField[], draft: SettingsValues, shown: (field: SettingsField) => boolean = () => true): string[] {
  return fields.filter((field) => !holdsNoValue(field) && shown(field) && valueInvalid(field, draft[field.key])).map((field) => field.key);
}
