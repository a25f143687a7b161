import { describe, expect, it } from 'vitest';
import { isTextField, windowShortcut, type ShortcutKey } from '../../src/app/shortcuts';

const key = (name: string, modifiers: Partial<ShortcutKey> = {}): ShortcutKey => ({
  key: name,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...modifiers,
});
const chat = { settingsOpen: false, inField: false, replyRunning: false };
const settings = { settingsOpen: true, inField: false, replyRunning: false };
const replying = { ...chat, replyRunning: true };

describe('the window shortcuts', () => {
  it.each([
    { event: key('n', { ctrlKey: true }), where: chat, shortcut: 'new_chat' },
    { event: key('N', { ctrlKey: true }), where: { ...chat, inField: true }, shortcut: 'new_chat' },
    { event: key('n', { metaKey: true }), where: settings, shortcut: 'new_chat' },
    { event: key(',', { ctrlKey: true }), where: chat, shortcut: 'open_settings' },
    { event: key(',', { metaKey: true }), where: chat, shortcut: 'open_settings' },
    { event: key('Escape'), where: settings, shortcut: 'close_settings' },
    { event: key('Escape'), where: { ...settings, inField: true }, shortcut: null },
    { event: key('Escape'), where: chat, shortcut: null },
    { event: key('Escape'), where: replying, shortcut: 'stop_reply' },
    { event: key('Escape'), where: { ...replying, inField: true }, shortcut: 'stop_reply' },
    { event: key('Escape', { ctrlKey: true }), where: replying, shortcut: null },
    { event: key('Escape', { metaKey: true }), where: replying, shortcut: null },
    { event: key('Escape'), where: { ...settings, replyRunning: true }, shortcut: 'close_settings' },
    {
      event: key('Escape'),
      where: { ...settings, inField: true, replyRunning: true },
      shortcut: null,
    },
    { event: key('n'), where: chat, shortcut: null },
    { event: key('n', { ctrlKey: true, shiftKey: true }), where: chat, shortcut: null },
    { event: key(',', { ctrlKey: true, altKey: true }), where: chat, shortcut: null },
  ] as const)('$event.key with $event → $shortcut', ({ event, where, shortcut }) => {
    expect(windowShortcut(event, where)).toBe(shortcut);
  });

  it('knows where typing goes', () => {
    expect(isTextField(document.createElement('textarea'))).toBe(true);
    expect(isTextField(document.createElement('input'))).toBe(true);
    expect(isTextField(document.createElement('button'))).toBe(false);
    expect(isTextField(null)).toBe(false);
  });
});
