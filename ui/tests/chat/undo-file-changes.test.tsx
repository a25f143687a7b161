// Putting back the files an answer changed.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { changedFilePaths } from '../../src/chat/undo-file-changes';
import { UndoFileChanges } from '../../src/chat/UndoFileChanges';
import { TestScreen } from '../support/dom';
import { installFakeBridge, type FakeBridge } from '../support/fake-bridge';

let screen: TestScreen;
let backend: FakeBridge;

beforeEach(() => {
  backend = installFakeBridge();
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  vi.useRealTimers();
});

const button = () => screen.container.querySelector('button')!;
const click = async () => {
  await act(async () => button().click());
};

describe('undoing an answer’s file changes', () => {
  it('counts the distinct paths of completed writes and edits only', () => {
    const call = (name: string, path: string, status: 'completed' | 'failed' = 'completed') => ({
      id: `${name}${path}${status}`,
      name,
      input: { path },
      status,
    });
    expect(
      changedFilePaths([
        call('write_file', 'a.ts'),
        call('edit_file', 'a.ts'),
        call('edit_file', 'b.ts'),
        call('edit_file', 'c.ts', 'failed'),
        call('read_file', 'd.ts'),
      ]),
    ).toEqual(['a.ts', 'b.ts']);
  });

  it('asks first, and without a second click in time goes back to rest', async () => {
    vi.useFakeTimers();
    screen.render(<UndoFileChanges conversationId="c1" messageId="m1" fileCount={1} />);
    expect(button().textContent).toBe('Undo file changes from this reply');
    await click();
    expect(button().textContent).toBe('Undo changes to 1 file?');
    expect(screen.container.textContent).toContain(
      'Click again to put the files back the way they were before this reply.',
    );
    act(() => vi.advanceTimersByTime(4000));
    expect(button().textContent).toBe('Undo file changes from this reply');
    expect(backend.callsOf('restore_turn_checkpoint')).toEqual([]);
  });

  it.each([
    ['restores the checkpoint of the answer’s turn', true, 'Files restored'],
    ['says when the files could not be restored', false, "Couldn't restore the files"],
  ])('%s', async (_name, succeeds, shown) => {
    backend.commands.set('restore_turn_checkpoint', () => {
      if (!succeeds) throw 'checkpoint missing';
      return { restored: 2, deleted: 0, skipped: 0 };
    });
    screen.render(<UndoFileChanges conversationId="c1" messageId="m1" fileCount={2} />);
    await click();
    expect(button().textContent).toBe('Undo changes to 2 files?');
    await click();
    await vi.waitFor(() => expect(screen.container.textContent).toContain(shown));
    expect(backend.callsOf('restore_turn_checkpoint')).toEqual([
      { conversationId: 'c1', turnId: 'm1' },
    ]);
  });
});
