import { afterEach, describe, expect, it } from 'vitest';
import { createExtensionHostApi } from '../../src/extensions/runtime/host-dispatcher';
import { readDocumentSelection } from '../../src/extensions/runtime/services/selection';
import { MemoryContext, recordWith } from './runtime-support';

afterEach(() => {
  document.body.innerHTML = '';
  document.getSelection()?.removeAllRanges();
});

function page() {
  document.body.innerHTML =
    '<article data-message-id="m-7" data-message-role="assistant"><p>Hello <b>brave</b> world</p></article><textarea name="prompt"></textarea>';
  const draft = document.querySelector('textarea')!;
  draft.value = 'Draft text here';
  draft.setSelectionRange(6, 10);
  return draft;
}

function api() {
  const context = new MemoryContext(recordWith({ 'context.read': 'granted' }));
  context.chatId = 'c-1';
  Object.assign(context, { selection: { read: () => readDocumentSelection(document) } });
  return createExtensionHostApi(context);
}

describe('the current selection', () => {
  it('takes a range selected inside a message, with the text around it', async () => {
    page();
    const bold = document.querySelector('b')!.firstChild!;
    const range = document.createRange();
    range.setStart(bold, 0);
    range.setEnd(bold, 5);
    document.getSelection()!.addRange(range);
    expect(await api().call('context.getCurrentSelection', [])).toEqual({
      source: 'message',
      text: 'brave',
      selectionStart: 6,
      selectionEnd: 11,
      beforeSelection: 'Hello ',
      afterSelection: ' world',
      hasSelection: true,
      chatId: 'c-1',
      messageId: 'm-7',
      role: 'assistant',
    });
  });

  it('falls back to the draft field, and says when nothing is selected', async () => {
    const draft = page();
    expect(await api().call('context.getCurrentSelection', [])).toMatchObject({
      source: 'composer',
      text: 'text',
      beforeSelection: 'Draft ',
      afterSelection: ' here',
      hasSelection: true,
      messageId: null,
    });
    draft.setSelectionRange(3, 3);
    expect(await api().call('context.getCurrentSelection', [])).toMatchObject({ source: 'composer', text: '', selectionStart: 3, hasSelection: false });
    document.body.innerHTML = '';
    expect(await api().call('context.getCurrentSelection', [])).toMatchObject({ source: null, hasSelection: false, chatId: 'c-1' });
  });

  it('needs context.read', async () => {
    const bare = createExtensionHostApi(new MemoryContext(recordWith({ 'storage.local': 'granted' })));
    await expect(bare.call('context.getCurrentSelection', [])).rejects.toMatchObject({ code: 'PERMISSION_DENIED' });
  });
});
