import { describe, expect, it } from 'vitest';
import { composerActions, submitLabel } from '../../src/chat/composer-actions';
import { draftAfterRefusal } from '../../src/lib/refused-draft';

describe('the composer buttons', () => {
  it.each([
    { text: '', busy: false, pendingSteers: 0, send: false, steer: false, interrupt: false },
    { text: '  ', busy: true, pendingSteers: 0, send: false, steer: false, interrupt: false },
    { text: 'hi', busy: false, pendingSteers: 0, send: true, steer: false, interrupt: false },
    { text: 'hi', busy: true, pendingSteers: 0, send: true, steer: true, interrupt: true },
    // With steering pending, an empty composer can still interrupt: the steering runs next.
    { text: '', busy: true, pendingSteers: 1, send: false, steer: false, interrupt: true },
    { text: '', busy: false, pendingSteers: 1, send: false, steer: false, interrupt: false },
  ])(
    'text "$text", busy $busy, $pendingSteers pending steers',
    ({ text, busy, pendingSteers, ...expected }) => {
      expect(composerActions({ text, busy, pendingSteers })).toEqual(expected);
    },
  );

  it('sends attachments without text only when no turn runs', () => {
    const input = { text: '', pendingSteers: 0, attachmentCount: 1 };
    expect(composerActions({ ...input, busy: false }).send).toBe(true);
    expect(composerActions({ ...input, busy: true }).send).toBe(false);
  });
});

describe('the submit button', () => {
  it.each([
    ['Write the notes', false, 'Send'],
    ['Write the notes', true, 'Queue'],
    ['/btw when is it due?', true, 'Send'],
    ['/btw when is it due?', false, 'Send'],
    ['/btwx not a side question', true, 'Queue'],
    ['/GOAL pause', true, 'Send'],
    ['/goal Publish the notes', true, 'Send'],
    ['/status', true, 'Queue'],
    ['/goalie', true, 'Queue'],
  ])('for "%s", busy %s, reads %s', (text, busy, label) => {
    expect(submitLabel(text, busy)).toBe(label);
  });
});

describe('a refused send', () => {
  it('puts the text back, unless something new was typed meanwhile', () => {
    expect(draftAfterRefusal('', 'Write the notes')).toBe('Write the notes');
    expect(draftAfterRefusal('Something else', 'Write the notes')).toBe('Something else');
  });
});
