// The user's current selection: in a message of the open chat, else in the message draft.

/** Where the selection was found: the whole text it lies in and its offsets. */
export interface SelectionSource {
  source: 'composer' | 'message';
  text: string;
  start: number;
  end: number;
  messageId: string | null;
  role: string | null;
}

export interface SelectionAccess {
  read(): SelectionSource | null;
}

export function selectionResult(found: SelectionSource | null, chatId: string | null) {
  if (!found) {
    return { source: null, text: '', selectionStart: 0, selectionEnd: 0, beforeSelection: '', afterSelection: '', hasSelection: false, chatId, messageId: null, role: null };
  }
  const start = Math.max(0, Math.min(found.start, found.text.length));
  const end = Math.max(start, Math.min(found.end, found.text.length));
  return {
    source: found.source,
    text: found.text.slice(start, end),
    selectionStart: start,
    selectionEnd: end,
    beforeSelection: found.text.slice(0, start),
    afterSelection: found.text.slice(end),
    hasSelection: end > start,
    chatId,
    messageId: found.messageId,
    role: found.role,
  };
}

/** Reads the selection from the window's document: a selected range inside a message first,
 * then the draft field's selection (which a textarea keeps while it is not focused). */
export function readDocumentSelection(doc: Document): SelectionSource | null {
  const selection = doc.getSelection();
  if (selection && !selection.isCollapsed && selection.rangeCount > 0) {
    const range = selection.getRangeAt(0);
    const node = range.commonAncestorContainer;
    const message = (node instanceof Element ? node : node.parentElement)?.closest('[data-message-id]');
    if (message) {
      const before = doc.createRange();
      before.selectNodeContents(message);
      before.setEnd(range.startContainer, range.startOffset);
      const start = before.toString().length;
      return {
        source: 'message',
        text: message.textContent ?? '',
        start,
        end: start + range.toString().length,
        messageId: message.getAttribute('data-message-id'),
        role: message.getAttribute('data-message-role'),
      };
    }
  }
  const draft = doc.querySelector<HTMLTextAreaElement>('textarea[name="prompt"]');
  if (!draft) return null;
  return { source: 'composer', text: draft.value, start: draft.selectionStart, end: draft.selectionEnd, messageId: null, role: null };
}
