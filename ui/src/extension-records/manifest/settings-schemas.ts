// Settings schemas: an object root with named, typed fields the settings form can show.
import { IssueList, isObject } from './issues';
import {
  CONTROL_KEYS,
  CONTROL_KINDS,
  FORMAT_KINDS,
  LABEL_KEYS,
  MAX_SEGMENTS,
  SECTION_KEYS,
  TEXT_KINDS,
  VISIBILITY_KEYS,
  baseType,
  controlKind,
  fieldOptions,
  firstOf,
} from './settings-controls';

const FIELD_KEY = /^[A-Za-z0-9][A-Za-z0-9._:-]{0,63}$/;
const FIELD_TYPES = new Set(['array', 'boolean', 'integer', 'number', 'object', 'string']);
const NUMERIC = ['minimum', 'maximum', 'multipleOf', 'minLength', 'maxLength', 'rows', 'x-vesk-rows'];

function visibilityValid(rule: unknown): boolean {
  return typeof rule === 'string' || typeof rule === 'boolean' || isObject(rule);
}

/** Beyond type and bounds: options, labels, placement, visibility and control. */
function checkPresentation(key: string, field: Record<string, unknown>, path: string, sections: ReadonlySet<string> | null, issues: IssueList): void {
  const invalid = (message: string) => issues.error('settings_schema_invalid', path, message);
  for (const combinator of ['oneOf', 'anyOf']) {
    const entries = field[combinator];
    if (entries === undefined) continue;
    if (!Array.isArray(entries) || !entries.every((entry) => isObject(entry) && entry.const !== undefined)) {
      return invalid(`Settings field "${key}" needs a const in every ${combinator} option.`);
    }
  }
  const options = fieldOptions(field).length;
  const labels = firstOf(field, LABEL_KEYS);
  if (labels !== undefined) {
    if (!Array.isArray(labels) || !labels.every((label) => typeof label === 'string')) return invalid(`Settings field "${key}" needs texts for its option labels.`);
    if (labels.length !== options) {
      issues.warn('settings_schema_option_labels_mismatch', path, `Settings field "${key}" has ${labels.length} option labels for ${options} options.`);
    }
  }
  const visibility = firstOf(field, VISIBILITY_KEYS);
  if (visibility !== undefined && !visibilityValid(visibility)) return invalid(`Settings field "${key}" needs a text, true or false, or an object as its visibility rule.`);
  if (field['x-vesk-order'] !== undefined && !(typeof field['x-vesk-order'] === 'number' && Number.isFinite(field['x-vesk-order']))) {
    return invalid(`Settings field "${key}" needs a number for x-vesk-order.`);
  }
  const section = firstOf(field, SECTION_KEYS);
  if (section !== undefined) {
    if (typeof section !== 'string' || section.trim() === '') return invalid(`Settings field "${key}" needs a section ID as text.`);
    if (sections && !sections.has(section)) issues.warn('settings_schema_section_unknown', path, `Settings field "${key}" names the undeclared section "${section}".`);
  }
  const control = firstOf(field, CONTROL_KEYS);
  if (control !== undefined && (typeof control !== 'string' || !Object.hasOwn(CONTROL_KINDS, control))) {
    return invalid(`Settings field "${key}" names an unknown control.`);
  }
  if (typeof field.format === 'string' && !Object.hasOwn(FORMAT_KINDS, field.format)) {
    issues.warn('settings_schema_format_unsupported', path, `Settings field "${key}" has the format "${field.format}", shown with a basic control.`);
  }
  const kind = controlKind(field);
  const type = baseType(field.type);
  if (kind === 'action') {
    const action = field['x-vesk-action'];
    const command = isObject(action) ? action.command : field['x-vesk-command'];
    if (typeof command !== 'string' || command.trim() === '') return invalid(`Settings action "${key}" needs a command.`);
  }
  if (kind === 'segmented') {
    if (options === 0) return invalid(`Settings field "${key}" needs options for its segmented control.`);
    if (options > MAX_SEGMENTS) issues.warn('settings_schema_options_many', path, `Settings field "${key}" has more than ${MAX_SEGMENTS} options for a segmented control.`);
  }
  if (kind === 'slider' && !((type === 'number' || type === 'integer') && typeof field.minimum === 'number' && typeof field.maximum === 'number')) {
    return invalid(`Settings slider "${key}" needs a number field with a minimum and a maximum.`);
  }
  if (TEXT_KINDS.has(kind) && type !== 'string') return invalid(`Settings field "${key}" needs the string type for its ${kind} control.`);
}

/** The ids of `x-vesk-sections` (or `x-vesk-groups`); null when none are declared. */
function readSections(schema: Record<string, unknown>, path: string, issues: IssueList): Set<string> | null {
  const sections = schema['x-vesk-sections'] ?? schema['x-vesk-groups'];
  if (sections === undefined) return null;
  if (!Array.isArray(sections) || !sections.every((section) => isObject(section) && typeof section.id === 'string' && section.id.trim() !== '')) {
    issues.error('settings_schema_invalid', `${path}.x-vesk-sections`, 'Settings sections need IDs.');
    return null;
  }
  return new Set(sections.map((section) => (section as { id: string }).id));
}

function fieldTypeValid(type: unknown): boolean {
  const types = (Array.isArray(type) ? type : [type]).filter((entry) => entry !== 'null');
  return types.length === 1 && typeof types[0] === 'string' && FIELD_TYPES.has(types[0]);
}

function checkField(key: string, field: unknown, path: string, sections: ReadonlySet<string> | null, issues: IssueList): void {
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
  if (field.enum !== undefined && !Array.isArray(field.enum)) return invalid(`Settings field "${key}" needs a list of options.`);
  checkPresentation(key, field, path, sections, issues);
}

export function checkSettingsSchema(schema: unknown, path: string, issues: IssueList): void {
  if (!isObject(schema) || schema.type !== 'object' || !isObject(schema.properties)) {
    issues.error('settings_schema_invalid', path, 'Settings schemas must be objects with properties.');
    return;
  }
  const keys = Object.keys(schema.properties);
  const sections = readSections(schema, path, issues);
  for (const key of keys) checkField(key, schema.properties[key], `${path}.properties.${key}`, sections, issues);
  if (schema.required !== undefined && !(Array.isArray(schema.required) && schema.required.every((key) => keys.includes(key as string)))) {
    issues.error('settings_schema_invalid', `${path}.required`, 'Settings schemas can only require declared fields.');
  }
}
