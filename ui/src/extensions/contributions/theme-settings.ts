// Settings fields that set CSS variables of an extension theme: each field names the variable in
// `x-vesk-theme` and gives a template (or one per setting value) that its value fills in.
import { isObject } from '../../extension-records/manifest/issues';
import { CUSTOM_PROPERTY, isSafeTokenValue } from '../../extension-records/manifest/theme-tokens';

export interface ThemeSettingBinding {
  /** The settings field whose value fills the template. */
  key: string;
  /** The CSS variable, without its two leading hyphens. */
  variable: string;
  /** The template when `values` holds none for the setting's value. */
  value?: string;
  /** Templates by the setting's value as text. */
  values?: Record<string, string>;
  defaultValue?: unknown;
}

const PLACEHOLDER = /\{\{(backgroundImage|inversePercent|percent|value)\}\}/g;

/** A template that is a safe value once its placeholders are taken out. */
function template(value: unknown): string | undefined {
  return typeof value === 'string' && isSafeTokenValue(value.replace(PLACEHOLDER, '')) ? value : undefined;
}

/** The fields of a settings schema that bind to a variable; a bad name or template binds nothing. */
export function themeSettingBindings(schema: unknown): ThemeSettingBinding[] {
  const properties = isObject(schema) && isObject(schema.properties) ? schema.properties : {};
  return Object.entries(properties).flatMap(([key, field]) => {
    if (!isObject(field) || !isObject(field['x-vesk-theme'])) return [];
    const { variable, value, values } = field['x-vesk-theme'];
    if (typeof variable !== 'string' || !CUSTOM_PROPERTY.test(variable)) return [];
    const single = template(value);
    const byValue = isObject(values)
      ? Object.fromEntries(Object.entries(values).flatMap(([option, text]) => (template(text) !== undefined ? [[option, text as string]] : [])))
      : undefined;
    if (value !== undefined && single === undefined) return [];
    return [
      {
        key,
        variable: variable.slice(2),
        ...(single !== undefined ? { value: single } : {}),
        ...(byValue ? { values: byValue } : {}),
        ...('default' in field ? { defaultValue: field.default } : {}),
      },
    ];
  });
}

function percentOf(value: unknown): number | null {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(number) ? number : null;
}

/** The template with its placeholders filled; null when one has nothing to fill it with. */
function fill(chosen: string, value: string | number | boolean, backgroundImage: string | null): string | null {
  const percent = percentOf(value);
  const fillers: Record<string, string | null> = {
    value: String(value),
    backgroundImage,
    percent: percent === null ? null : `${percent}%`,
    inversePercent: percent === null ? null : `${100 - percent}%`,
  };
  const used = [...chosen.matchAll(PLACEHOLDER)].map((match) => fillers[match[1]!]);
  if (used.some((filler) => filler === null)) return null;
  return chosen.replace(PLACEHOLDER, (_, name: string) => fillers[name]!).trim();
}

/**
 * The variables the saved settings set, by name without the hyphens. A setting without a value,
 * a template it cannot fill, or a value that could leave the CSS value, sets nothing.
 */
export function boundVariables(
  bindings: readonly ThemeSettingBinding[],
  saved: Record<string, unknown>,
  backgroundImage: string | null,
): Record<string, string> {
  const variables: Record<string, string> = {};
  for (const binding of bindings) {
    const value = binding.key in saved ? saved[binding.key] : binding.defaultValue;
    if (typeof value !== 'string' && typeof value !== 'number' && typeof value !== 'boolean') continue;
    if (!isSafeTokenValue(String(value))) continue;
    const own = binding.values && Object.hasOwn(binding.values, String(value)) ? binding.values[String(value)] : undefined;
    const filled = fill(own ?? binding.value ?? '{{value}}', value, backgroundImage);
    if (filled) variables[binding.variable] = filled;
  }
  return variables;
}
