// Putting back the files an answer changed.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { changedFilePaths } from '../../src/chat/undo-file-changes';
import { UndoFileChanges } from '../../src/chat/UndoFileChanges';
import { TestScreen } from '../support/dom';
import { installFakeBridge, type FakeBridge } from '../support/fake-bridge';

let screen: TestScreen;
let backend: FakeBridge;

// The backend's checkpoint of turn m1: how many files an undo would put back, 0 once undone.
let undoable: number;

beforeEach(() => {
  backend = installFakeBridge();
  undoable = 2;
  backend.commands.set('turn_checkpoint_file_count', () => undoable);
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
const show = async (fileCount: number) => {
  screen.render(<UndoFileChanges conversationId="c1" messageId="m1" fileCount={fileCount} />);
  await vi.waitFor(() => expect(backend.callsOf('turn_checkpoint_file_count')).not.toEqual([]));
  await act(async () => undefined);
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
    await show(1);
    vi.useFakeTimers();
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
    await show(2);
    await click();
    expect(button().textContent).toBe('Undo changes to 2 files?');
    await click();
    await vi.waitFor(() => expect(screen.container.textContent).toContain(shown));
    expect(backend.callsOf('restore_turn_checkpoint')).toEqual([
      { conversationId: 'c1', turnId: 'm1' },
    ]);
  });

  it('offers nothing for an answer that was already undone, or has no checkpoint', async () => {
    let answer: (count: number) => void = () => undefined;
    backend.commands.set('turn_checkpoint_file_count', () => new Promise((r) => (answer = r)));
    screen.render(<UndoFileChanges conversationId="c1" messageId="m1" fileCount={2} />);
    // Nothing is offered while the backend is asked.
    expect(screen.container.innerHTML).toBe('<div class="undo-files" aria-busy="true"></div>');
    await act(async () => answer(0));
    expect(screen.container.innerHTML).toBe('');
    expect(backend.callsOf('turn_checkpoint_file_count')).toEqual([
      { conversationId: 'c1', turnId: 'm1' },
    ]);
  });

  it('is not offered again once undone, when the answer is shown anew', async () => {
    backend.commands.set('restore_turn_checkpoint', () => {
      undoable = 0;
      return { restored: ['a.ts'], deleted: [], skipped: [] };
    });
    await show(1);
    await click();
    await click();
    await vi.waitFor(() => expect(screen.container.textContent).toBe('Files restored'));
    screen.unmount();
    screen = new TestScreen();
    await show(1);
    expect(screen.container.innerHTML).toBe('');
    expect(backend.callsOf('restore_turn_checkpoint')).toHaveLength(1);
  });

  it('shows why the backend refused, and stays on offer while the turn can be undone', async () => {
    const refusal = '/w/a.ts changed after this reply; undoing it would lose those changes.';
    backend.commands.set('restore_turn_checkpoint', () => {
      throw refusal;
    });
    await show(1);
    await click();
    await click();
    await vi.waitFor(() =>
      expect(screen.container.textContent).toBe(
        `Undo file changes from this reply Couldn't restore the files: ${refusal}`,
      ),
    );
    expect(backend.callsOf('turn_checkpoint_file_count')).toHaveLength(2);
  });

  it('drops the offer but keeps the failure when the turn was undone already', async () => {
    backend.commands.set('restore_turn_checkpoint', () => {
      undoable = 0;
      throw 'The file changes from this reply were already undone.';
    });
    await show(1);
    await click();
    await click();
    await vi.waitFor(() => expect(screen.container.querySelector('button')).toBeNull());
    expect(screen.container.textContent).toBe(
      " Couldn't restore the files: The file changes from this reply were already undone.",
    );
  });
});
