import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { RedactedText } from '../../src/data-protection/RedactedText';
import { buildDataProtectionMessageMetadata } from '../../src/data-protection/metadata';
import { shownRedactions } from '../../src/data-protection/transcript';
import { TestScreen } from '../support/dom';

let screen: TestScreen;
beforeEach(() => {
  screen = new TestScreen();
});
afterEach(() => screen.unmount());
const shownText = () => screen.container.querySelector('.message__text')?.textContent;

const text = 'Mail Ann at ann@example.com';
const result = {
  redacted_text: 'Mail [redacted: private person] at [redacted: private email]',
  changed: true,
  spans: [
    { start: 5, end: 8, label: 'private_person' },
    { start: 12, end: 27, label: 'private_email' },
  ],
  model: { id: 'openai/privacy-filter', variant: 'q4f16' },
};

describe('redaction badges in the transcript', () => {
  it('shows badges and reveals the originals that were kept', () => {
    const shown = shownRedactions(buildDataProtectionMessageMetadata(result, text, true))!;
    screen.render(<RedactedText shown={shown} />);
    expect(shownText()).toBe('Mail PERSON at EMAIL');
    screen.click('Reveal originals');
    expect(shownText()).toBe(text);
    screen.click('Hide originals');
    expect(shownText()).toBe('Mail PERSON at EMAIL');
  });

  it('offers no reveal without kept originals', () => {
    const shown = shownRedactions(buildDataProtectionMessageMetadata(result, text, false))!;
    screen.render(<RedactedText shown={shown} />);
    expect(screen.container.querySelector('button')).toBeNull();
    expect(shownText()).toBe('Mail PERSON at EMAIL');
  });

  it.each([
    ['nothing', undefined],
    ['an unchanged check', { applied: true, changed: false, displayParts: [{ type: 'text', text }] }],
    ['a malformed part', { applied: true, changed: true, displayParts: [{ type: 'redaction' }] }],
  ])('reads %s as plain text', (_case, metadata) => {
    expect(shownRedactions(metadata)).toBeNull();
  });
});
