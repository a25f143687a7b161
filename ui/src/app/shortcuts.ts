// The window's keyboard shortcuts: Ctrl (or Meta) with N for a new chat and with the comma for
// settings. Escape leaves settings unless a field is being edited; elsewhere, the composer
// included, it stops the running reply as the Stop button does.

export type WindowShortcut = 'new_chat' | 'open_settings' | 'close_settings' | 'stop_reply';

export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function windowShortcut(
  event: ShortcutKey,
  where: { settingsOpen: boolean; inField: boolean; replyRunning: boolean },
): WindowShortcut | null {
  const command = event.ctrlKey || event.metaKey;
  if (command && !event.shiftKey && !event.altKey) {
    if (event.key.toLowerCase() === 'n') return 'new_chat';
    if (event.key === ',') return 'open_settings';
    return null;
  }
  if (event.key !== 'Escape' || command) return null;
  if (where.settingsOpen) return where.inField ? null : 'close_settings';
  return where.replyRunning ? 'stop_reply' : null;
}

/** Whether typing goes into this element. */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}
