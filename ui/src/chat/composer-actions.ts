// Which composer buttons can act, which key sends, what the submit button says, and what becomes
// of the typed text when a send is refused.
import { actsWhileBusy } from '../agent';
import type { SendShortcut } from '../data/settings-values';
import type { ComposerKeyEvent } from '../shortcuts';

export interface ComposerInput {
  text: string;
  /** A turn runs in the conversation. */
  busy: boolean;
  /** Steering texts the running turn has not taken up yet. */
  pendingSteers: number;
  /** Prepared attachments; alone they can start a turn but not be queued. */
  attachmentCount?: number;
}

export interface ComposerActions {
  send: boolean;
  steer: boolean;
  /** With an empty composer, interrupting sends the pending steering next. */
  interrupt: boolean;
}

export function composerActions({
  text,
  busy,
  pendingSteers,
  attachmentCount = 0,
}: ComposerInput): ComposerActions {
  const hasText = text.trim() !== '';
  return {
    send: hasText || (!busy && attachmentCount > 0),
    steer: busy && hasText,
    interrupt: busy && (hasText || pendingSteers > 0),
  };
}

/** While a turn runs a prompt is queued; a side question or a goal command acts at once. */
export function submitLabel(text: string, busy: boolean): 'Send' | 'Queue' {
  return busy && !actsWhileBusy(text) ? 'Queue' : 'Send';
}

/** Whether the key sends the message under `shortcut`; other Enter presses make a new line. */
export function isSendKey(event: ComposerKeyEvent, shortcut: SendShortcut): boolean {
  if (event.key !== 'Enter' || event.isComposing || event.shiftKey) return false;
  switch (shortcut) {
    case 'enter':
      return !event.ctrlKey && !event.altKey && !event.metaKey;
    case 'mod':
      return event.ctrlKey || event.metaKey;
    case 'ctrl':
      return event.ctrlKey;
    case 'alt':
      return event.altKey;
  }
}
