// Settings schemas: an object root with named, typed fields the settings form can show.
import { IssueList, isObject } from './issues';

const FIELD_KEY = /^[A-Za-z0-9][A-Za-z0-9._:-]{0,63}$/;
const FIELD_TYPES = new Set(['array', 'boolean', 'integer', 'number', 'object', 'string']);
const NUMERIC = ['minimum', 'maximum', 'multipleOf', 'minLength', 'maxLength', 'rows', 'x-vesk-rows'];

function fieldTypeValid(type: unknown): boolean {
  const types = (Array.isArray(type) ? type : [type]).filter((entry) => entry !== 'null');
  return types.length === 1 && typeof types[0] === 'string' && FIELD_TYPES.has(types[0]);
}

function checkField(key: string, field: unknown, path: string, issues: IssueList): void {
  const invalid = (message: string) => issues.error('settings_schema_invalid', path, message);
  if (!FIELD_KEY.test(key)) return invalid(`Settings field "${key}" needs a name of letters, digits, ".", "_", ":" or "-".`);
  if (!isObject(field)) return invalid(`Settings field "${key}" must be an object.`);
  if (!fieldTypeValid(field.type)) return invalid(`Settings field "${key}" needs one type.`);
  for (const name of NUMERIC) {
    if (field[name] !== undefined && !(typeof field[name] === 'number' && Number.isFinite(field[name]))) {
      return invalid(`Settings field "${key}" needs a number for ${name}.`);
    }
  }
  if (typeof field.minimum === 'number' && typeof field.maximum === 'number' && field.minimum > field.maximum) {
    return invalid(`Settings field "${key}" has a minimum above its maximum.`);
  }
  if (typeof field.multipleOf === 'number' && field.multipleOf <= 0) {
    return invalid(`Settings field "${key}" needs a positive multipleOf.`);
  }
  if (field.enum !== undefined && !Array.isArray(field.enum)) invalid(`Settings field "${key}" needs a list of options.`);
}

export function checkSettingsSchema(schema: unknown, path: string, issues: IssueList): void {
  if (!isObject(schema) || schema.type !== 'object' || !isObject(schema.properties)) {
    issues.error('settings_schema_invalid', path, 'Settings schemas must be objects with properties.');
    return;
  }
  const keys = Object.keys(schema.properties);
  for (const key of keys) checkField(key, schema.properties[key], `${path}.properties.${key}`, issues);
  if (schema.required !== undefined && !(Array.isArray(schema.required) && schema.required.every((key) => keys.includes(key as string)))) {
    issues.error('settings_schema_invalid', `${path}.required`, 'Settings schemas can only require declared fields.');
  }
}
