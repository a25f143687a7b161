// Theme contributions: token names and values that can only ever be plain CSS values.
import { IssueList, isObject } from './issues';

const TOKEN_NAME = /^(color|font|radius|density|background|syntax|surface)\.[A-Za-z0-9][A-Za-z0-9._-]*$/;
/** A CSS custom property name as themes and their settings may declare one. */
export const CUSTOM_PROPERTY = /^--[A-Za-z][A-Za-z0-9_-]*$/;
const FONT_IMPORT = /^[A-Za-z0-9 ,.:;@+&'-]*$/;
const UNSAFE = ['{', '}', ';', '<', '>', 'url(', '@import'];

/** Whether a text can stand as a CSS value without opening a rule, a tag or a fetch. */
export function isSafeTokenValue(value: string): boolean {
  const lower = value.toLowerCase();
  return !UNSAFE.some((part) => lower.includes(part));
}

function checkValue(token: string, value: unknown, path: string, issues: IssueList): void {
  const texts = typeof value === 'string' ? [value] : isObject(value) ? [value.dark, value.light] : [];
  const given = texts.filter((text): text is string => typeof text === 'string');
  const safe = token === 'font.google' ? (text: string) => FONT_IMPORT.test(text) : isSafeTokenValue;
  if (given.length === 0 || !given.every(safe)) {
    issues.error(
      'theme_token_value_invalid',
      path,
      'Theme token values must be plain CSS token values, not CSS rules or URLs.',
    );
  }
}

export function checkTheme(theme: Record<string, unknown>, path: string, issues: IssueList): void {
  if (isObject(theme.tokens)) {
    for (const [token, value] of Object.entries(theme.tokens)) {
      if (!TOKEN_NAME.test(token)) {
        issues.error('theme_token_invalid', `${path}.tokens.${token}`, `Theme token "${token}" is not a supported token name.`);
        continue;
      }
      checkValue(token, value, `${path}.tokens.${token}`, issues);
    }
  } else if (theme.tokens !== undefined) {
    issues.error('theme_tokens_invalid', `${path}.tokens`, 'Theme tokens must be an object.');
  }
  if (theme.variables === undefined) return;
  if (!isObject(theme.variables)) {
    issues.error('theme_variables_invalid', `${path}.variables`, 'Theme variables must be an object.');
    return;
  }
  for (const [name, value] of Object.entries(theme.variables)) {
    const variablePath = `${path}.variables.${name}`;
    if (!CUSTOM_PROPERTY.test(name)) {
      issues.error('theme_variable_invalid', variablePath, 'Theme variables must be CSS custom property names.');
    } else {
      checkValue(name, value, variablePath, issues);
    }
  }
}
