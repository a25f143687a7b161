// The preflight's settings as stored and read, and the file extensions of its languages.
import { describe, expect, it } from 'vitest';
import { languageExtensions } from '../../../src/agent/context-scout/scout-options';
import { readSettingsValues } from '../../../src/data/settings-store';

const ALL = ['typescript', 'javascript', 'python', 'go', 'rust'];

describe('the Zividuz Eduze settings', () => {
  it('default to off, fix, balanced, all languages and no review', () => {
    const values = readSettingsValues(new Map());
    expect(values.flags.context_scout_enabled).toBe(false);
    expect(values.flags.context_scout_confirm_before_send).toBe(false);
    expect(values.contextScoutIntent).toBe('fix');
    expect(values.contextScoutDepth).toBe('balanced');
    expect(values.contextScoutLanguages).toEqual(ALL);
  });

  it.each([
    ['context_scout_intent', 'review', 'contextScoutIntent', 'review'],
    ['context_scout_intent', 'refactor', 'contextScoutIntent', 'fix'],
    ['context_scout_depth', 'deep', 'contextScoutDepth', 'deep'],
    ['context_scout_depth', 3, 'contextScoutDepth', 'balanced'],
    ['context_scout_languages', ['rust', 'cobol', 'go'], 'contextScoutLanguages', ['go', 'rust']],
    ['context_scout_languages', ['cobol'], 'contextScoutLanguages', ALL],
    ['context_scout_languages', [], 'contextScoutLanguages', ALL],
    ['context_scout_languages', 'python', 'contextScoutLanguages', ALL],
  ] as const)('read %s = %j as %s %j', (key, stored, field, expected) => {
    expect(readSettingsValues(new Map([[key, stored]]))[field]).toEqual(expected);
  });

  it.each([
    ['context_scout_enabled', true, true],
    ['context_scout_enabled', 'yes', false],
    ['context_scout_confirm_before_send', true, true],
  ] as const)('read the flag %s = %j as %j', (key, stored, expected) => {
    expect(readSettingsValues(new Map([[key, stored]])).flags[key]).toBe(expected);
  });
});

describe('the languages of the preflight', () => {
  it.each([
    ['typescript', ['.ts', '.tsx', '.mts', '.cts']],
    ['javascript', ['.js', '.jsx', '.mjs', '.cjs']],
    ['python', ['.py', '.pyw', '.pyi']],
    ['go', ['.go']],
    ['rust', ['.rs']],
  ] as const)('map %s to its extensions', (language, extensions) => {
    expect(languageExtensions([language])).toEqual(extensions);
  });
});
