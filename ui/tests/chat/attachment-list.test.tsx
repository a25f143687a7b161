// The prepared attachments under the composer: the flow adds them, notices go after 3 s, and
// removing one (or all with Ctrl) deletes the stored copies.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AttachmentList } from '../../src/chat/attachments/AttachmentList';
import type { ComposerFile } from '../../src/chat/attachments/add-attachments';
import { useComposerAttachments } from '../../src/chat/attachments/composer-attachments';
import { useAttachmentFlow } from '../../src/chat/attachments/use-attachment-flow';
import { settle } from '../support/async';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let flow: ReturnType<typeof useAttachmentFlow>;

function Probe({ draft }: { draft: string }) {
  flow = useAttachmentFlow(draft);
  return (
    <div>
      <AttachmentList attachments={flow.attachments} onRemove={flow.remove} />
      <output>{flow.notice}</output>
    </div>
  );
}

const file = (name: string): ComposerFile => ({
  name,
  type: '',
  size: 5,
  readBase64: () => Promise.resolve('aGVsbG8='),
});

let bridge: FakeBridge;
let screen: TestScreen;
beforeEach(() => {
  bridge = installFakeBridge();
  bridge.commands.set('attachment_prepare_text_file_from_base64', (args) => {
    const { filename } = args.input as { filename: string };
    return {
      id: `att-${filename}`,
      kind: 'text',
      source: 'drop',
      filename,
      mimeType: null,
      sizeBytes: 2048,
      storagePath: `/store/${filename}`,
      sha256: 'ab',
      metadata: {},
    };
  });
  bridge.commands.set('attachment_delete_stored_file', () => null);
  useComposerAttachments.setState({ byDraft: {} });
  screen = new TestScreen();
  screen.render(<Probe draft="c1" />);
});
afterEach(() => {
  screen.unmount();
  vi.useRealTimers();
});

async function add(names: string[]) {
  await act(() => flow.addFiles(names.map(file), 'drop'));
}

describe('the prepared attachments', () => {
  it('lists what the draft holds with its size', async () => {
    await add(['a.txt', 'b.md']);
    expect(screen.container.querySelectorAll('li')).toHaveLength(2);
    expect(screen.text).toContain('a.txt2 KB');
    expect(useComposerAttachments.getState().byDraft.c1?.map((entry) => entry.source)).toEqual([
      'drop',
      'drop',
    ]);
  });

  it('removes one on a click and all on a Ctrl-click, deleting the stored copies', async () => {
    await add(['a.txt', 'b.md', 'c.csv']);
    screen.click('Remove b.md');
    await settle();
    expect(bridge.callsOf('attachment_delete_stored_file')).toEqual([{ storagePath: '/store/b.md' }]);
    act(() =>
      screen
        .button('Remove a.txt')
        .dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true })),
    );
    await settle();
    expect(screen.container.querySelectorAll('li')).toHaveLength(0);
    expect(bridge.callsOf('attachment_delete_stored_file').map((args) => args.storagePath)).toEqual(
      ['/store/b.md', '/store/a.txt', '/store/c.csv'],
    );
  });

  it('shows an image with its stored preview', async () => {
    bridge.commands.set('attachment_prepare_image_file_from_base64', (args) => {
      const { filename } = args.input as { filename: string };
      return {
        id: `att-${filename}`,
        kind: 'image',
        source: 'paste',
        filename,
        mimeType: 'image/png',
        sizeBytes: 4096,
        storagePath: `/store/${filename}`,
        sha256: 'cd',
        metadata: {},
      };
    });
    bridge.commands.set('attachment_read_stored_image_preview', (args) => ({
      mediaType: 'image/jpeg',
      data: btoa(String(args.storagePath)),
      width: 2,
      height: 2,
    }));
    await add(['photo.png']);
    const item = screen.container.querySelector('li')!;
    expect(item.textContent).toContain('photo.png4 KB');
    await screen.settle();
    expect(item.querySelector('img')?.getAttribute('src')).toBe(
      `data:image/jpeg;base64,${btoa('/store/photo.png')}`,
    );
  });

  it('shows a notice for 3,000 ms', async () => {
    vi.useFakeTimers();
    await add(['report.pdf']);
    expect(screen.container.querySelector('output')?.textContent).toBe('.pdf is not supported');
    act(() => vi.advanceTimersByTime(2_999));
    expect(screen.container.querySelector('output')?.textContent).toBe('.pdf is not supported');
    act(() => vi.advanceTimersByTime(1));
    expect(screen.container.querySelector('output')?.textContent).toBe('');
  });
});
