// The chat screen's prompt queue against an in-memory queue with the backend's rules.
import { describe, expect, it, vi } from 'vitest';
import {
  createPromptQueue,
  NO_CHAT_TO_QUEUE_MESSAGE,
  type PromptQueueDeps,
} from '../../../src/agent/queue/prompt-queue';
import type { TurnQueueItem } from '../../../src/agent/queue/turn-queue';
import type { NewMessageAttachment } from '../../../src/data/message-attachments';
import { MemoryTurnQueue } from '../../support/memory-turn-queue';

interface Setup {
  api: MemoryTurnQueue;
  sent: string[];
  /** The items handed to the send path, as sent. */
  sentItems: TurnQueueItem[];
  deletedCopies: string[];
  errors: string[];
  cancelled: string[];
  world: { open: string | null; idle: boolean; canSend: boolean; accept: boolean };
  queue: ReturnType<typeof createPromptQueue>;
}

function setup(overrides: Partial<PromptQueueDeps> = {}): Setup {
  const api = new MemoryTurnQueue();
  const sent: string[] = [];
  const sentItems: TurnQueueItem[] = [];
  const deletedCopies: string[] = [];
  const errors: string[] = [];
  const cancelled: string[] = [];
  const world = { open: 'c1' as string | null, idle: true, canSend: true, accept: true };
  const queue = createPromptQueue({
    api,
    openConversationId: () => world.open,
    isIdle: () => world.idle,
    canSend: () => world.canSend,
    async send(item: TurnQueueItem, _conversationId: string, acknowledge: () => Promise<void>) {
      if (!world.accept) return false;
      sent.push(item.content);
      sentItems.push(item);
      await acknowledge();
      return true;
    },
    cancelStream: (id) => cancelled.push(id),
    async deleteStoredCopies(paths) {
      deletedCopies.push(...paths);
    },
    showError: (_id, message) => errors.push(message),
    warn: () => undefined,
    ...overrides,
  });
  return { api, sent, sentItems, deletedCopies, errors, cancelled, world, queue };
}

async function queued(api: MemoryTurnQueue, ...texts: string[]) {
  for (const text of texts) await api.submit('c1', text, 'queue');
}

describe('draining the prompt queue', () => {
  it('sends the queued prompts one by one in order and acknowledges each', async () => {
    const { api, sent, queue } = setup();
    await queued(api, 'first', 'second');
    await queue.getState().loadSnapshot('c1');
    expect(queue.getState().pendingDrain.c1).toBe(true);

    await expect(queue.getState().drain('c1')).resolves.toBe('drained');
    expect(sent).toEqual(['first', 'second']);
    expect((await api.snapshot('c1')).queued).toEqual([]);
    expect(queue.getState().pendingDrain.c1).toBeUndefined();
    expect(queue.getState().snapshots.c1?.queued).toEqual([]);
  });

  it('answers empty for a queue without prompts', async () => {
    const { queue, sent } = setup();
    await expect(queue.getState().drain('c1')).resolves.toBe('empty');
    expect(sent).toEqual([]);
  });

  it.each([
    ['cannot_send', (world: Setup['world']): void => void (world.canSend = false)],
    ['inactive_conversation', (world: Setup['world']): void => void (world.open = 'c2')],
    ['busy', (world: Setup['world']): void => void (world.idle = false)],
    ['send_rejected', (world: Setup['world']): void => void (world.accept = false)],
  ] as const)('stops with %s and keeps waiting for a drain', async (status, arrange) => {
    const { api, queue, sent, world } = setup();
    await queued(api, 'waiting');
    await queue.getState().loadSnapshot('c1');
    arrange(world);
    await expect(queue.getState().drain('c1')).resolves.toBe(status);
    expect(sent).toEqual([]);
    expect(queue.getState().pendingDrain.c1).toBe(true);
    expect((await api.snapshot('c1')).queued.map((item) => item.content)).toEqual(['waiting']);
  });

  it('reports a queue that cannot be read and keeps waiting', async () => {
    const { api, queue, errors } = setup();
    await queued(api, 'waiting');
    await queue.getState().loadSnapshot('c1');
    api.failing.set('peek', 'queue file is damaged');
    await expect(queue.getState().drain('c1')).resolves.toBe('queue_read_failed');
    expect(errors).toEqual(['queue file is damaged']);
    expect(queue.getState().pendingDrain.c1).toBe(true);
  });

  it('stops after a failed acknowledgement without waiting for another drain', async () => {
    const { api, queue, errors, sent } = setup({
      async send(item) {
        sent.push(item.content);
        return true;
      },
    });
    await queued(api, 'once');
    api.failing.set('ack', 'Queued prompt was not found.');
    await expect(queue.getState().drain('c1')).resolves.toBe('ack_failed');
    expect(errors).toEqual(['Queued prompt was not found.']);
    expect(queue.getState().pendingDrain.c1).toBeUndefined();
  });

  it('is never entered twice at once for a conversation', async () => {
    let release: () => void = () => undefined;
    const { api, queue, sent } = setup({
      async send(item, _id, acknowledge) {
        sent.push(item.content);
        await acknowledge();
        await new Promise<void>((resolve) => (release = resolve));
        return true;
      },
    });
    await queued(api, 'slow');
    const first = queue.getState().drain('c1');
    await expect.poll(() => sent.length).toBe(1);
    await expect(queue.getState().drain('c1')).resolves.toBe('busy');
    release();
    await expect(first).resolves.toBe('drained');
    expect(sent).toEqual(['slow']);
  });

  it('runs an edited prompt with its new text', async () => {
    const { api, queue, sent } = setup();
    await queued(api, 'draft text');
    await queue.getState().loadSnapshot('c1');
    const item = queue.getState().snapshots.c1!.queued[0]!;
    await queue.getState().editItem('c1', item.id, 'final text');
    await queue.getState().drain('c1');
    expect(sent).toEqual(['final text']);
  });

  it('drains on an update once the open conversation is idle and can send', async () => {
    const { api, queue, sent } = setup();
    await queue.getState().listen();
    await api.submit('c1', 'from elsewhere', 'queue');
    await expect.poll(() => sent).toEqual(['from elsewhere']);
  });
});

const notes: NewMessageAttachment = {
  id: 'att_1',
  kind: 'text',
  source: 'upload',
  filename: 'notes.md',
  sizeBytes: 16,
  storagePath: '/data/attachments/att_1/notes.md',
};
const shot: NewMessageAttachment = {
  id: 'att_2',
  kind: 'image',
  source: 'paste',
  filename: 'shot.png',
  sizeBytes: 70,
  storagePath: '/data/attachments/att_2/shot.png',
};

describe('attachments of queued prompts', () => {
  it('stay with the prompt through the queue, an edit and an interrupt, and go with its send', async () => {
    const { api, queue, sentItems } = setup();
    await api.begin('c1', 'turn-1');
    await queue.getState().submit('c1', 'plain', 'queue');
    await queue.getState().submit('c1', 'Read these', 'queue', null, [notes, shot]);
    const item = queue.getState().snapshots.c1!.queued[1]!;
    expect(item.attachments).toEqual([notes, shot]);
    expect(queue.getState().snapshots.c1!.queued[0]!.attachments).toBeUndefined();

    await queue.getState().editItem('c1', item.id, 'Read both files');
    await queue.getState().promote('c1', item.id, 'interrupt');
    queue.getState().applySnapshot(await api.finish('c1', 'turn-1'));
    await vi.waitFor(() => expect(sentItems).toHaveLength(2));

    expect(sentItems.map((sent) => [sent.content, sent.attachments])).toEqual([
      ['Read both files', [notes, shot]],
      ['plain', undefined],
    ]);
  });

  it('have their stored copies deleted when the prompt is removed, and kept when that fails', async () => {
    const { api, queue, deletedCopies, errors } = setup();
    await api.begin('c1', 'turn-1');
    await queue.getState().submit('c1', 'Read this', 'queue', null, [notes]);
    await queue.getState().submit('c1', 'And this', 'queue', null, [shot]);
    const [first, second] = queue.getState().snapshots.c1!.queued;

    api.failing.set('remove', 'prompt_queues.json could not be written');
    await queue.getState().deleteItem('c1', first!.id);
    expect(errors).toEqual(['prompt_queues.json could not be written']);
    expect(deletedCopies).toEqual([]);

    await queue.getState().deleteItem('c1', first!.id);
    expect(deletedCopies).toEqual(['/data/attachments/att_1/notes.md']);
    expect(queue.getState().snapshots.c1!.queued).toEqual([second]);
  });
});

describe('clearing a conversation', () => {
  it('removes its queued prompts and pending steers with their stored copies', async () => {
    const { api, queue, deletedCopies } = setup();
    await api.begin('c1', 'turn-1');
    await queue.getState().submit('c1', 'Read this', 'queue', null, [notes]);
    await queue.getState().submit('c1', 'plain', 'queue');
    await queue.getState().submit('c1', 'adjust', 'steer');
    await api.submit('c2', 'elsewhere', 'queue');
    expect(queue.getState().pendingDrain.c1).toBe(true);

    await queue.getState().clear('c1');
    expect(await api.snapshot('c1')).toMatchObject({ queued: [], pending_steers: [] });
    expect((await api.snapshot('c2')).queued).toHaveLength(1);
    expect(queue.getState().snapshots.c1).toMatchObject({ queued: [], pending_steers: [] });
    expect(queue.getState().pendingDrain.c1).toBeUndefined();
    expect(deletedCopies).toEqual([notes.storagePath]);
  });

  it.each([
    ['reading the queue', 'snapshot', 2, 1, []],
    ['removing a prompt', 'remove', 2, 1, []],
    ['cancelling a steer', 'cancelSteer', 0, 1, [notes.storagePath, shot.storagePath]],
  ])(
    'rejects when %s fails, deleting only the copies of prompts it removed',
    async (_, command, queuedLeft, steersLeft, copies) => {
      const { api, queue, deletedCopies } = setup();
      await api.begin('c1', 'turn-1');
      await queue.getState().submit('c1', 'Read this', 'queue', null, [notes]);
      await queue.getState().submit('c1', 'And this', 'queue', null, [shot]);
      await queue.getState().submit('c1', 'adjust', 'steer');
      api.failing.set(command, 'prompt_queues.json could not be written');

      await expect(queue.getState().clear('c1')).rejects.toBe(
        'prompt_queues.json could not be written',
      );
      const left = await api.snapshot('c1');
      expect([left.queued.length, left.pending_steers.length]).toEqual([queuedLeft, steersLeft]);
      expect(deletedCopies).toEqual(copies);
      expect(queue.getState().pendingDrain.c1).toBe(true);
    },
  );

  it('sends no queued prompt while its drain is held, and drains again once released', async () => {
    const { api, queue, sent } = setup();
    await queued(api, 'first');
    await queue.getState().loadSnapshot('c1');

    const running = queue.getState().drain('c1');
    const release = queue.getState().holdDrain('c1');
    await expect(running).resolves.toBe('busy');
    queue.getState().maybeDrain('c1');
    await expect(queue.getState().drain('c1')).resolves.toBe('busy');
    expect(sent).toEqual([]);
    expect(queue.getState().pendingDrain.c1).toBe(true);

    release();
    await expect(queue.getState().drain('c1')).resolves.toBe('drained');
    expect(sent).toEqual(['first']);
  });
});

describe('queue actions', () => {
  it('needs an open chat to queue', async () => {
    const { queue } = setup();
    await expect(queue.getState().submit(null, 'text')).rejects.toThrow(NO_CHAT_TO_QUEUE_MESSAGE);
  });

  it('turns a prompt into steering only while a turn runs', async () => {
    const { api, queue, errors } = setup();
    await queued(api, 'adjust');
    await queue.getState().loadSnapshot('c1');
    const item = queue.getState().snapshots.c1!.queued[0]!;
    await queue.getState().promote('c1', item.id, 'steer');
    expect(errors).toEqual(['Nothing is running to steer.']);

    await api.begin('c1', 'turn-1');
    await queue.getState().promote('c1', item.id, 'steer');
    expect(queue.getState().snapshots.c1).toMatchObject({ queued: [], pending_steer_count: 1 });
    expect(await api.drainSteers('c1', 'turn-1')).toEqual([
      expect.objectContaining({ content: 'adjust' }),
    ]);
  });

  it('stops the running turn for an interrupt and drains the prompt next', async () => {
    const { api, queue, cancelled } = setup();
    await api.begin('c1', 'turn-1');
    await queued(api, 'older', 'urgent');
    await queue.getState().loadSnapshot('c1');
    const urgent = queue.getState().snapshots.c1!.queued[1]!;
    await queue.getState().promote('c1', urgent.id, 'interrupt');
    expect(cancelled).toEqual(['c1']);
    expect(queue.getState().pendingDrain.c1).toBe(true);
    expect(queue.getState().snapshots.c1?.queued.map((item) => item.content)).toEqual([
      'urgent',
      'older',
    ]);
  });

  it('submits an interrupt typed in the composer and stops the turn', async () => {
    const { api, queue, cancelled } = setup();
    await api.begin('c1', 'turn-1');
    const result = await queue.getState().submit('c1', 'stop and do this', 'interrupt');
    expect(result).toMatchObject({ accepted_mode: 'interrupt', should_abort: true });
    expect(cancelled).toEqual(['c1']);
  });

  it('interrupts a turn holding pending steering so that the steering is sent next', async () => {
    const { api, queue, cancelled, sent, world } = setup();
    await api.begin('c1', 'turn-1');
    await api.submit('c1', 'use metric units', 'steer');
    world.idle = false;
    queue.getState().interruptWithSteering('c1');
    expect(cancelled).toEqual(['c1']);
    expect(queue.getState().pendingDrain.c1).toBe(true);

    // The stopped turn releases the queue: its unused steering heads the queue and runs next.
    queue.getState().applySnapshot(await api.finish('c1', 'turn-1'));
    world.idle = true;
    queue.getState().maybeDrain('c1');
    await vi.waitFor(() => expect(sent).toEqual(['use metric units']));
  });

  it('shows the error of a failing item action', async () => {
    const { queue, errors } = setup();
    await queue.getState().deleteItem('c1', 'missing');
    expect(errors).toEqual(['Queued prompt was not found.']);
  });

  it('restores persisted queues and names the first conversation holding prompts', async () => {
    const { api, queue } = setup();
    await api.submit('c2', 'left over', 'queue');
    await expect(queue.getState().restorePersistedQueues()).resolves.toBe('c2');
    expect(queue.getState().pendingDrain).toEqual({ c2: true });
  });
});
