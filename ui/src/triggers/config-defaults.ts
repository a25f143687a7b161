// The settings form of a connected-app event: its fields and default values from the config schema.
export interface ConfigField {
  key: string;
  label: string;
  type: 'string' | 'number' | 'integer' | 'boolean';
  options?: unknown[];
  required: boolean;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

const SIMPLE = ['string', 'number', 'integer', 'boolean'] as const;

export function configFields(schema: Record<string, unknown>): ConfigField[] {
  const properties = isObject(schema.properties) ? schema.properties : {};
  const required = new Set(Array.isArray(schema.required) ? schema.required : []);
  return Object.entries(properties).flatMap(([key, raw]) => {
    if (!isObject(raw)) return [];
    const type = SIMPLE.find((candidate) => candidate === raw.type);
    if (!type) return [];
    const title = typeof raw.title === 'string' && raw.title.trim() ? raw.title.trim() : key;
    return [{ key, label: title, type, ...(Array.isArray(raw.enum) ? { options: raw.enum } : {}), required: required.has(key) }];
  });
}

export function configDefaults(schema: Record<string, unknown>): Record<string, unknown> {
  const properties = isObject(schema.properties) ? schema.properties : {};
  return Object.fromEntries(
    Object.entries(properties).flatMap(([key, raw]) => (isObject(raw) && 'default' in raw ? [[key, raw.default]] : [])),
  );
}
