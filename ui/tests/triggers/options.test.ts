import { describe, expect, it } from 'vitest';
import { readTriggerOptions, resolveTriggerOptions } from '../../src/triggers/options';

describe('trigger options', () => {
  it.each([
    ['a list', [{ value: 'a', label: 'A' }], [{ value: 'a', label: 'A' }]],
    ['an {options} answer', { options: [{ value: true, label: ' Yes ', description: ' On ' }] }, [{ value: true, label: 'Yes', description: 'On' }]],
    ['a value without label', [{ value: 7 }, { value: 'x', label: '  ' }], [{ value: 7, label: '7' }, { value: 'x', label: 'x' }]],
    ['values that are not plain', [{ value: null }, { value: Number.NaN }, { value: [1] }, 'a', null], []],
    ['no answer', undefined, []],
    ['an answer of another shape', { choices: [{ value: 'a' }] }, []],
  ])('reads %s', (_name, answer, options) => {
    expect(readTriggerOptions(answer)).toEqual(options);
  });

  it('passes a failing or slow hook on to the caller', async () => {
    const request = { providerId: 'p', triggerId: 't', field: 'f', config: {} };
    await expect(resolveTriggerOptions('ext', request, async () => Promise.reject(new Error('Hook timed out.')))).rejects.toThrow('Hook timed out.');
    expect(await resolveTriggerOptions('ext', request, null)).toEqual({ options: [] });
  });
});
