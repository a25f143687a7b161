// The JSON schemas of trigger configuration and events: a small, checked subset.
import { IssueList, isObject } from './issues';

const TYPES = new Set(['string', 'number', 'integer', 'boolean', 'object', 'array', 'null']);
const COMBINATORS = ['oneOf', 'anyOf', 'allOf'] as const;

export function checkJsonSchema(schema: unknown, path: string, issues: IssueList): void {
  if (!isObject(schema)) {
    issues.error('json_schema_invalid', path, 'JSON schemas must be objects.');
    return;
  }
  if (schema.type !== undefined) {
    const types = Array.isArray(schema.type) ? schema.type : [schema.type];
    if (types.length === 0 || !types.every((type) => typeof type === 'string' && TYPES.has(type))) {
      issues.error('json_schema_type_invalid', `${path}.type`, 'JSON schema types must be JSON types.');
    }
  }
  if (
    schema.required !== undefined &&
    !(Array.isArray(schema.required) && schema.required.every((key) => typeof key === 'string' && key.trim() !== ''))
  ) {
    issues.error('json_schema_required_invalid', `${path}.required`, 'JSON schema required fields must be a list of names.');
  }
  if (schema.enum !== undefined && !Array.isArray(schema.enum)) {
    issues.error('json_schema_enum_invalid', `${path}.enum`, 'JSON schema enums must be lists.');
  }
  if (schema.properties !== undefined) {
    if (!isObject(schema.properties)) {
      issues.error('json_schema_properties_invalid', `${path}.properties`, 'JSON schema properties must be an object.');
    } else {
      for (const [key, property] of Object.entries(schema.properties)) {
        checkJsonSchema(property, `${path}.properties.${key}`, issues);
      }
    }
  }
  if (schema.items !== undefined) checkJsonSchema(schema.items, `${path}.items`, issues);
  for (const combinator of COMBINATORS) {
    const list = schema[combinator];
    if (list === undefined) continue;
    if (!Array.isArray(list) || list.length === 0) {
      issues.error('json_schema_combinator_invalid', `${path}.${combinator}`, `JSON schema ${combinator} must be a non-empty list.`);
      continue;
    }
    list.forEach((entry, index) => checkJsonSchema(entry, `${path}.${combinator}[${index}]`, issues));
  }
}
