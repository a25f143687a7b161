// Checks a JSON value against the schema subset that trigger providers declare: type, required,
// properties, enum, items and the oneOf/anyOf/allOf combinators. Answers the first error or null.
type Schema = Record<string, unknown>;

const isObject = (value: unknown): value is Schema =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function typeOf(value: unknown): string[] {
  if (value === null) return ['null'];
  if (Array.isArray(value)) return ['array'];
  if (typeof value === 'number') return Number.isInteger(value) ? ['integer', 'number'] : ['number'];
  return [typeof value];
}

const label = (path: string) => path || 'The value';

export function schemaError(value: unknown, schema: unknown, path = ''): string | null {
  if (!isObject(schema)) return null;
  if (schema.type !== undefined) {
    const wanted = (Array.isArray(schema.type) ? schema.type : [schema.type]).filter((type) => typeof type === 'string');
    if (!typeOf(value).some((type) => wanted.includes(type))) return `${label(path)} must be ${wanted.join(' or ')}.`;
  }
  if (Array.isArray(schema.enum) && !schema.enum.some((option) => JSON.stringify(option) === JSON.stringify(value))) {
    return `${label(path)} must be one of the allowed values.`;
  }
  if (isObject(value)) {
    for (const key of Array.isArray(schema.required) ? schema.required : []) {
      if (typeof key === 'string' && !(key in value)) return `${path ? `${path}.` : ''}${key} is required.`;
    }
    if (isObject(schema.properties)) {
      for (const [key, property] of Object.entries(schema.properties)) {
        if (!(key in value)) continue;
        const error = schemaError(value[key], property, path ? `${path}.${key}` : key);
        if (error) return error;
      }
    }
  }
  if (Array.isArray(value) && isObject(schema.items)) {
    for (const [index, item] of value.entries()) {
      const error = schemaError(item, schema.items, `${path}[${index}]`);
      if (error) return error;
    }
  }
  if (Array.isArray(schema.allOf)) {
    for (const part of schema.allOf) {
      const error = schemaError(value, part, path);
      if (error) return error;
    }
  }
  if (Array.isArray(schema.anyOf) && !schema.anyOf.some((part) => schemaError(value, part, path) === null)) {
    return `${label(path)} does not match any allowed shape.`;
  }
  if (Array.isArray(schema.oneOf) && schema.oneOf.filter((part) => schemaError(value, part, path) === null).length !== 1) {
    return `${label(path)} must match exactly one allowed shape.`;
  }
  return null;
}
