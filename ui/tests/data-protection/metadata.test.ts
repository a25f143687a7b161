import { describe, expect, it } from 'vitest';
import {
  buildDataProtectionMessageMetadata,
  displayPartsOf,
  mergeResultSpans,
} from '../../src/data-protection/metadata';

const model = { id: 'openai/privacy-filter', variant: 'q4f16' };

describe('message metadata', () => {
  it('shrinks overlapping spans and drops emptied ones', () => {
    const text = '0123456789abcdefghij';
    const { redactions } = displayPartsOf(
      text,
      [
        { start: 10, end: 15, label: 'secret' },
        { start: 5, end: 12, label: 'secret' },
        { start: 6, end: 11, label: 'secret' },
        { start: 18, end: 40, label: 'secret' },
        { start: 3, end: 3, label: 'secret' },
      ],
      false,
    );
    expect(redactions.map(({ start, end }) => [start, end])).toEqual([
      [5, 12],
      [12, 15],
      [18, 20],
    ]);
  });

  it('leaves the blanks at a span\'s edges to the text around its badge', () => {
    const { displayParts } = displayPartsOf('Hi Alice ', [{ start: 2, end: 9, label: 'private_person' }], true);
    expect(displayParts).toEqual([
      { type: 'text', text: 'Hi ' },
      { type: 'redaction', label: 'private_person', displayLabel: 'PERSON', originalValue: 'Alice' },
      { type: 'text', text: ' ' },
    ]);
  });

  it('keeps originals only when asked', () => {
    const text = 'Mail bob@example.com now';
    const spans = [{ start: 5, end: 20, label: 'private_email' }];
    const result = { redacted_text: 'Mail [redacted: private email] now', changed: true, spans, model };
    const kept = buildDataProtectionMessageMetadata(result, text, true);
    expect(kept.displayParts).toEqual([
      { type: 'text', text: 'Mail ' },
      { type: 'redaction', label: 'private_email', displayLabel: 'EMAIL', originalValue: 'bob@example.com' },
      { type: 'text', text: ' now' },
    ]);
    expect(kept).toMatchObject({
      applied: true,
      changed: true,
      spanCount: 1,
      categories: ['private_email'],
      model: 'openai/privacy-filter',
      variant: 'q4f16',
      redactedContent: 'Mail [redacted: private email] now',
      redactions: [
        { start: 5, end: 20, label: 'private_email', displayLabel: 'EMAIL', replacement: '[redacted: private email]' },
      ],
      originalsPersisted: true,
    });
    const hidden = buildDataProtectionMessageMetadata(result, text, false);
    expect(hidden.displayParts.some((part) => 'originalValue' in part)).toBe(false);
    expect(hidden.originalsPersisted).toBe(false);
  });

  it('counts the same personal data of the model and the stored text once', () => {
    const stored = 'Ask Ann Lee about bob@example.com';
    const modelText = `# Knowledge context\nNotes on the release.\n# User request\n${stored}`;
    const spansIn = (text: string) => [
      { start: text.indexOf('Ann Lee'), end: text.indexOf('Ann Lee') + 7, label: 'private_person' },
      { start: text.indexOf('bob@'), end: text.indexOf('bob@') + 15, label: 'private_email' },
    ];
    const merged = mergeResultSpans(
      { text: modelText, spans: spansIn(modelText) },
      { text: stored, spans: spansIn(stored) },
    );
    expect(merged.map((span) => span.label)).toEqual(['private_person', 'private_email']);
    const twice = `${stored} Ann Lee`;
    const repeated = mergeResultSpans(
      { text: stored, spans: spansIn(stored) },
      { text: twice, spans: [...spansIn(twice), { start: 34, end: 41, label: 'private_person' }] },
    );
    expect(repeated).toHaveLength(3);
  });
});
