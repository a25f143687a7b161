// The draft writer: one write after another, and what is stored after a burst of tool events.
import { describe, expect, it, vi } from 'vitest';
import type { TurnDraftPayload } from '../../../src/agent/assistant/display-messages';
import { DraftWriter, type DraftStore } from '../../../src/agent/assistant/draft-writer';

/** A draft table whose writes finish only when the test lets them. */
class SlowDraftTable implements DraftStore {
  readonly writes: string[] = [];
  readonly rows = new Map<string, string>();
  private readonly finishes: (() => void)[] = [];

  save(id: string, _conversationId: string, payload: TurnDraftPayload): Promise<void> {
    this.writes.push(payload.content);
    return new Promise((resolve) =>
      this.finishes.push(() => {
        this.rows.set(id, payload.content);
        resolve();
      }),
    );
  }

  async remove(id: string): Promise<void> {
    this.writes.push(`remove ${id}`);
    this.rows.delete(id);
  }

  /** Lets every started write finish, as long as new ones start. */
  async finishAll(): Promise<void> {
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      const finish = this.finishes.shift();
      if (!finish) return;
      finish();
    }
  }
}

function writerOver(table: SlowDraftTable) {
  const shown = { content: 'step 1' };
  const writer = new DraftWriter(
    table,
    'c1',
    () => ({
      assistantMessageId: 'a1',
      userMessageId: 'u1',
      content: shown.content,
      createdAt: '2026-01-01T00:00:00.000Z',
    }),
    () => undefined,
  );
  return { shown, writer };
}

describe('DraftWriter', () => {
  it('saves the latest answer once after tool events that arrive during a write', async () => {
    const table = new SlowDraftTable();
    const { shown, writer } = writerOver(table);
    void writer.now();
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (const content of ['step 2', 'step 3', 'step 4']) {
      shown.content = content;
      void writer.now();
    }
    await table.finishAll();
    expect(table.writes).toEqual(['step 1', 'step 4']);
    expect(table.rows.get('a1')).toBe('step 4');
  });

  it('saves tool events 100 ms after the first one, with those that came meanwhile', async () => {
    vi.useFakeTimers();
    try {
      const table = new SlowDraftTable();
      const { shown, writer } = writerOver(table);
      // Lets `ms` pass, then lets the writes started by then finish.
      const settle = async (ms: number) => {
        await vi.advanceTimersByTimeAsync(ms);
        const finished = table.finishAll();
        await vi.advanceTimersByTimeAsync(5);
        await finished;
      };
      // A call's start, input and execution, then its result.
      writer.soon();
      for (const content of ['step 2', 'step 3']) {
        await vi.advanceTimersByTimeAsync(20);
        shown.content = content;
        writer.soon();
      }
      await vi.advanceTimersByTimeAsync(59);
      expect(table.writes).toEqual([]);
      await settle(10);
      expect(table.writes).toEqual(['step 3']);

      shown.content = 'step 3 done';
      writer.soon();
      await settle(110);
      expect(table.writes).toEqual(['step 3', 'step 3 done']);
      expect(table.rows.get('a1')).toBe('step 3 done');

      // A failure or the end writes at once; a closed writer writes nothing more.
      shown.content = 'failed';
      writer.soon();
      const final = writer.finalWrite();
      await settle(1);
      await final;
      expect(table.rows.get('a1')).toBe('failed');
      shown.content = 'after the end';
      writer.soon();
      await settle(200);
      expect(table.writes).toEqual(['step 3', 'step 3 done', 'failed']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('skips a draft equal to the last one saved and writes again after a failure', async () => {
    const table = new SlowDraftTable();
    const { shown, writer } = writerOver(table);
    void writer.now();
    await table.finishAll();
    void writer.now();
    await table.finishAll();
    expect(table.writes).toEqual(['step 1']);

    shown.content = 'step 2';
    const save = table.save.bind(table);
    table.save = () => Promise.reject(new Error('disk full'));
    await writer.now();
    table.save = save;
    void writer.now();
    await table.finishAll();
    expect(table.writes).toEqual(['step 1', 'step 2']);
    expect(table.rows.get('a1')).toBe('step 2');
  });

  it('still stores the last answer when the turn fails during a write', async () => {
    const table = new SlowDraftTable();
    const { shown, writer } = writerOver(table);
    void writer.now();
    await new Promise((resolve) => setTimeout(resolve, 0));
    shown.content = 'partial answer';
    void writer.now();
    const final = writer.finalWrite();
    await table.finishAll();
    await final;
    expect(table.rows.get('a1')).toBe('partial answer');
  });

  it('removes the draft after the writes that were asked for', async () => {
    const table = new SlowDraftTable();
    const { shown, writer } = writerOver(table);
    void writer.now();
    shown.content = 'step 2';
    void writer.now();
    const discarded = writer.discard('a1');
    await table.finishAll();
    await discarded;
    expect(table.writes).toEqual(['step 2', 'remove a1']);
    expect(table.rows.has('a1')).toBe(false);
  });
});
