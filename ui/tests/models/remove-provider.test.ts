import { describe, expect, it } from 'vitest';
import { removeProviderQuestion } from '../../src/models/providers/remove-provider';
import { providerRecord } from '../support/provider-records';

describe('the question before removing a provider', () => {
  it.each([
    ['Work', 'Remove Work?'],
    ['Local fake', 'Remove Local fake?'],
  ])('names the provider %s', (name, question) => {
    expect(removeProviderQuestion(providerRecord({ name }))).toBe(question);
  });
});
