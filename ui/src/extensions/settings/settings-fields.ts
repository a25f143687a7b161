// The fields of an extension's settings schemas, their defaults, and the values as saved.
import { isObject } from '../manifest/issues';
import type { ExtensionManifest } from '../manifest/manifest-types';
import { isSafeTokenValue } from '../manifest/theme-tokens';

export type FieldKind = 'boolean' | 'number' | 'select' | 'secret' | 'text' | 'action';

export interface SettingsField {
  key: string;
  title: string;
  description?: string;
  kind: FieldKind;
  options: unknown[];
  required: boolean;
  defaultValue: unknown;
  /** The field sets a theme's CSS variable, so its text must stay a plain CSS value. */
  setsThemeVariable: boolean;
}

export type SettingsValues = Record<string, unknown>;

function fieldKind(schema: Record<string, unknown>): FieldKind {
  const control = schema['x-vesk-control'] ?? schema['ui:widget'] ?? schema.widget;
  if (control === 'action' || isObject(schema['x-vesk-action']) || typeof schema['x-vesk-command'] === 'string') return 'action';
  if (schema['x-vesk-secret'] === true || schema.format === 'password' || schema.format === 'secret') return 'secret';
  if (Array.isArray(schema.enum)) return 'select';
  if (schema.type === 'boolean') return 'boolean';
  if (schema.type === 'number' || schema.type === 'integer') return 'number';
  return 'text';
}

function defaultOf(schema: Record<string, unknown>, kind: FieldKind): unknown {
  if (kind === 'secret' || kind === 'action') return undefined;
  if ('default' in schema) return schema.default;
  if (schema.type === 'boolean') return false;
  if (schema.type === 'string') return '';
  return null;
}

/** Every field of the manifest's settings contributions, then of its themes' settings, in declaration order; a key counts once. */
export function settingsFields(manifest: ExtensionManifest): SettingsField[] {
  const schemas = [
    ...manifest.contributes.settings.map((contribution) => contribution.schema),
    ...manifest.contributes.themes.map((theme) => (isObject(theme.settings) ? theme.settings.schema : undefined)),
  ];
  const seen = new Set<string>();
  return schemas.flatMap((declared) => {
    const schema = isObject(declared) ? declared : {};
    const properties = isObject(schema.properties) ? schema.properties : {};
    const required = Array.isArray(schema.required) ? schema.required : [];
    return Object.entries(properties).flatMap(([key, value]) => {
      if (!isObject(value) || seen.has(key)) return [];
      seen.add(key);
      const kind = fieldKind(value);
      return [
        {
          key,
          title: typeof value.title === 'string' ? value.title : key,
          ...(typeof value.description === 'string' ? { description: value.description } : {}),
          kind,
          options: Array.isArray(value.enum) ? value.enum : [],
          required: required.includes(key),
          defaultValue: defaultOf(value, kind),
          setsThemeVariable: isObject(value['x-vesk-theme']),
        },
      ];
    });
  });
}

/** The saved values over the schema defaults; secret and action fields are never among them. */
export function mergedValues(fields: readonly SettingsField[], saved: unknown): SettingsValues {
  const stored = isObject(saved) ? saved : {};
  const values: SettingsValues = {};
  for (const field of fields) {
    if (field.kind === 'secret' || field.kind === 'action') continue;
    values[field.key] = field.key in stored ? stored[field.key] : field.defaultValue;
  }
  return values;
}

/** The keys whose draft value cannot be saved. */
export function invalidFields(fields: readonly SettingsField[], draft: SettingsValues): string[] {
  return fields
    .filter((field) => {
      const value = draft[field.key];
      if (field.required && (value === undefined || value === null || value === '')) return true;
      if (field.kind === 'number' && value !== null && value !== undefined && value !== '' && !Number.isFinite(Number(value))) return true;
      if (field.setsThemeVariable && typeof value === 'string' && !isSafeTokenValue(value)) return true;
      return false;
    })
    .map((field) => field.key);
}
