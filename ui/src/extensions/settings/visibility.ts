// Whether a settings field shows: its rule is a boolean, an expression over the draft values, or
// an object of `all`, `any`, `not` or a test of one `field`.
import { isObject } from '../../extension-records/manifest/issues';
import type { SettingsValues } from './settings-fields';

/** The value at a dotted path; a key that itself holds dots wins over descending. */
function valueAt(values: SettingsValues, path: string): unknown {
  if (Object.hasOwn(values, path)) return values[path];
  let current: unknown = values;
  for (const part of path.split('.')) {
    if (!isObject(current) || !Object.hasOwn(current, part)) return undefined;
    current = current[part];
  }
  return current;
}

/** A written value: quoted text, true, false, null, a number, or else the bare text. */
function literal(text: string): unknown {
  const trimmed = text.trim();
  const quoted = /^(["'])(.*)\1$/.exec(trimmed);
  if (quoted) return quoted[2];
  if (trimmed === 'true') return true;
  if (trimmed === 'false') return false;
  if (trimmed === 'null') return null;
  if (trimmed !== '' && Number.isFinite(Number(trimmed))) return Number(trimmed);
  return trimmed;
}

const sameJson = (left: unknown, right: unknown) => JSON.stringify(left ?? null) === JSON.stringify(right ?? null);

function contains(container: unknown, needle: unknown): boolean {
  if (Array.isArray(container)) return container.some((entry) => sameJson(entry, needle));
  if (typeof container === 'string' && typeof needle === 'string') return container.toLowerCase().includes(needle.toLowerCase());
  return false;
}

function expressionHolds(expression: string, values: SettingsValues): boolean {
  const comparison = /^(.*?)(==|!=)(.*)$/.exec(expression);
  if (comparison) {
    const same = sameJson(valueAt(values, comparison[1]!.trim()), literal(comparison[3]!));
    return comparison[2] === '==' ? same : !same;
  }
  const trimmed = expression.trim();
  if (trimmed.startsWith('!')) return !valueAt(values, trimmed.slice(1).trim());
  return Boolean(valueAt(values, trimmed));
}

function fieldTestHolds(rule: Record<string, unknown>, values: SettingsValues): boolean {
  const path = typeof rule.field === 'string' ? rule.field : typeof rule.key === 'string' ? rule.key : null;
  if (path === null) return true;
  const value = valueAt(values, path);
  if ('exists' in rule) return (value !== undefined && value !== null) === Boolean(rule.exists);
  if ('truthy' in rule) return Boolean(value) === Boolean(rule.truthy);
  if ('equals' in rule) return sameJson(value, rule.equals);
  if ('is' in rule) return sameJson(value, rule.is);
  if ('notEquals' in rule) return !sameJson(value, rule.notEquals);
  if ('in' in rule) return Array.isArray(rule.in) && rule.in.some((option) => sameJson(option, value));
  if ('contains' in rule) return contains(value, rule.contains);
  return Boolean(value);
}

/** Whether the rule holds for the draft; a field without a rule always shows. */
export function visibilityHolds(rule: unknown, values: SettingsValues): boolean {
  if (rule === undefined || rule === null) return true;
  if (typeof rule === 'boolean') return rule;
  if (typeof rule === 'string') return expressionHolds(rule, values);
  if (!isObject(rule)) return true;
  if (Array.isArray(rule.all)) return rule.all.every((part) => visibilityHolds(part, values));
  if (Array.isArray(rule.any)) return rule.any.some((part) => visibilityHolds(part, values));
  if ('not' in rule) return !visibilityHolds(rule.not, values);
  return fieldTestHolds(rule, values);
}
