// The window's shortcuts that still work while the focus is inside a custom view: the frame
// leaves these keys to the window and forwards them; every other key stays in the view.

export interface ForwardedKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

interface ShortcutRule {
  key: string;
  /** Meta or Ctrl held (true), or neither (false). */
  command: boolean;
  /** Shift required (true), refused (false), or either (absent). */
  shift?: boolean;
}

export const FORWARDED_SHORTCUTS: readonly ShortcutRule[] = [
  { key: 'n', command: true }, // new conversation
  { key: ',', command: true }, // settings
  { key: 'b', command: true, shift: true }, // back to the application
  { key: 'b', command: true, shift: false }, // sidebar
  { key: 'x', command: true, shift: true }, // extensions
  { key: 'escape', command: false }, // cancel streaming
];

/**
 * Whether a key press is one of `rules`. Self-contained: the frame runs this very function on
 * its own copy of the rules.
 */
export function isForwardedShortcut(rules: readonly ShortcutRule[], event: ForwardedKey): boolean {
  const command = event.ctrlKey === true || event.metaKey === true;
  const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
  return rules.some((rule) => rule.key === key && rule.command === command && (rule.shift === undefined || rule.shift === (event.shiftKey === true)));
}
