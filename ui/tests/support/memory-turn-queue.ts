// The backend's prompt queue in memory, with the same rules, for interface tests.
import type {
  TurnInputMode,
  TurnQueueApi,
  TurnQueueItem,
  TurnQueueItemMetadata,
  TurnQueueSnapshot,
  TurnQueueSubmitResult,
} from '../../src/agent/queue/turn-queue';
import type { NewMessageAttachment } from '../../src/data/message-attachments';
import type { CommandArgs, FakeBridge } from './fake-bridge';

interface Conversation {
  activeTurnId: string | null;
  queued: TurnQueueItem[];
  steers: TurnQueueItem[];
  interrupt: TurnQueueItem | null;
}

export class MemoryTurnQueue implements TurnQueueApi {
  readonly calls: string[] = [];
  /** Commands that fail with this text on their next call. */
  readonly failing = new Map<string, string>();
  private readonly conversations = new Map<string, Conversation>();
  private readonly listeners = new Set<(snapshot: TurnQueueSnapshot) => void>();
  private nextId = 1;

  private state(id: string): Conversation {
    let state = this.conversations.get(id);
    if (!state) {
      state = { activeTurnId: null, queued: [], steers: [], interrupt: null };
      this.conversations.set(id, state);
    }
    return state;
  }

  private snapshotOf(id: string): TurnQueueSnapshot {
    const state = this.state(id);
    return {
      conversation_id: id,
      active_turn_id: state.activeTurnId,
      is_running: state.activeTurnId !== null,
      queued: [...state.queued],
      pending_steers: [...state.steers],
      pending_steer_count: state.steers.length,
      interrupt_requested: state.interrupt !== null,
    };
  }

  private async run<T>(command: string, work: () => T): Promise<T> {
    this.calls.push(command);
    await Promise.resolve();
    const failure = this.failing.get(command);
    if (failure !== undefined) {
      this.failing.delete(command);
      throw failure;
    }
    return work();
  }

  private changed(id: string): TurnQueueSnapshot {
    const snapshot = this.snapshotOf(id);
    for (const listener of this.listeners) listener(snapshot);
    return snapshot;
  }

  private item(content: string, attachments: readonly NewMessageAttachment[]): TurnQueueItem {
    const now = new Date().toISOString();
    const item: TurnQueueItem = {
      id: `item-${this.nextId++}`,
      content,
      created_at: now,
      updated_at: now,
    };
    if (attachments.length > 0) item.attachments = [...attachments];
    return item;
  }

  private find(id: string, itemId: string): number {
    const index = this.state(id).queued.findIndex((item) => item.id === itemId);
    if (index < 0) throw 'Queued prompt was not found.';
    return index;
  }

  begin(id: string, turnId: string) {
    return this.run('begin', () => {
      const state = this.state(id);
      if (state.activeTurnId !== null && state.activeTurnId !== turnId)
        throw 'This chat already has a running turn.';
      state.activeTurnId = turnId;
      state.steers = [];
      state.interrupt = null;
      return this.changed(id);
    });
  }

  finish(id: string, turnId: string) {
    return this.run('finish', () => {
      const state = this.state(id);
      if (state.activeTurnId === turnId) {
        state.queued = [...state.steers, ...state.queued];
        state.steers = [];
        state.activeTurnId = null;
        state.interrupt = null;
      }
      return this.changed(id);
    });
  }

  drainSteers(id: string, turnId: string) {
    return this.run('drainSteers', () => {
      const state = this.state(id);
      if (state.activeTurnId !== turnId) return [];
      const drained = state.steers;
      state.steers = [];
      this.changed(id);
      return drained;
    });
  }

  submit(
    id: string,
    content: string,
    mode: TurnInputMode,
    metadata: TurnQueueItemMetadata | null = null,
    attachments: readonly NewMessageAttachment[] = [],
  ): Promise<TurnQueueSubmitResult> {
    return this.run('submit', () => {
      const state = this.state(id);
      const item = this.item(content, attachments);
      if (metadata) item.metadata = metadata;
      if (mode === 'interrupt') {
        state.queued.unshift(item);
        state.interrupt = item;
        return {
          accepted_mode: 'interrupt',
          queued_item: item,
          should_abort: true,
          snapshot: this.changed(id),
        };
      }
      if (mode === 'steer' && state.activeTurnId !== null) {
        state.steers.push(item);
        return {
          accepted_mode: 'steer',
          queued_item: null,
          should_abort: false,
          snapshot: this.changed(id),
        };
      }
      state.queued.push(item);
      return {
        accepted_mode: 'queue',
        queued_item: item,
        should_abort: false,
        snapshot: this.changed(id),
      };
    });
  }

  update(id: string, itemId: string, content: string) {
    return this.run('update', () => {
      const index = this.find(id, itemId);
      const state = this.state(id);
      state.queued[index] = { ...state.queued[index]!, content };
      return this.changed(id);
    });
  }

  remove(id: string, itemId: string) {
    return this.run('remove', () => {
      this.state(id).queued.splice(this.find(id, itemId), 1);
      return this.changed(id);
    });
  }

  cancelSteer(id: string, itemId: string) {
    return this.run('cancelSteer', () => {
      const state = this.state(id);
      state.steers = state.steers.filter((item) => item.id !== itemId);
      return this.changed(id);
    });
  }

  promote(id: string, itemId: string, mode: TurnInputMode): Promise<TurnQueueSubmitResult> {
    return this.run('promote', () => {
      if (mode === 'queue') throw 'Queued prompts are already queued.';
      const state = this.state(id);
      const index = this.find(id, itemId);
      if (mode === 'steer' && state.activeTurnId === null) throw 'Nothing is running to steer.';
      const [item] = state.queued.splice(index, 1);
      if (mode === 'interrupt') {
        state.queued.unshift(item!);
        state.interrupt = item!;
      } else state.steers.push(item!);
      return {
        accepted_mode: mode,
        queued_item: null,
        should_abort: mode === 'interrupt',
        snapshot: this.changed(id),
      };
    });
  }

  ack(id: string, itemId: string) {
    return this.run('ack', () => {
      const state = this.state(id);
      state.queued = state.queued.filter((item) => item.id !== itemId);
      return this.changed(id);
    });
  }

  peek(id: string) {
    return this.run('peek', () => this.state(id).queued[0] ?? null);
  }

  snapshot(id: string) {
    return this.run('snapshot', () => this.snapshotOf(id));
  }

  snapshots() {
    return this.run('snapshots', () =>
      [...this.conversations.keys()]
        .map((id) => this.snapshotOf(id))
        .filter((snapshot) => snapshot.queued.length > 0 || snapshot.pending_steers.length > 0),
    );
  }

  /** Answers the backend's queue commands on the bridge from this queue. */
  answerOn(bridge: FakeBridge): void {
    const text = (args: CommandArgs, key: string) => String(args[key]);
    const commands: Record<string, (args: CommandArgs) => unknown> = {
      turn_queue_begin: (a) => this.begin(text(a, 'conversationId'), text(a, 'turnId')),
      turn_queue_finish: (a) => this.finish(text(a, 'conversationId'), text(a, 'turnId')),
      turn_queue_drain_steers: (a) =>
        this.drainSteers(text(a, 'conversationId'), text(a, 'turnId')),
      turn_queue_submit: (a) =>
        this.submit(
          text(a, 'conversationId'),
          text(a, 'content'),
          a.mode as TurnInputMode,
          a.metadata as TurnQueueItemMetadata | null,
          (a.attachments ?? []) as NewMessageAttachment[],
        ),
      turn_queue_update: (a) =>
        this.update(text(a, 'conversationId'), text(a, 'itemId'), text(a, 'content')),
      turn_queue_delete: (a) => this.remove(text(a, 'conversationId'), text(a, 'itemId')),
      turn_queue_cancel_steer: (a) =>
        this.cancelSteer(text(a, 'conversationId'), text(a, 'itemId')),
      turn_queue_promote: (a) =>
        this.promote(text(a, 'conversationId'), text(a, 'itemId'), a.mode as TurnInputMode),
      turn_queue_ack: (a) => this.ack(text(a, 'conversationId'), text(a, 'itemId')),
      turn_queue_peek: (a) => this.peek(text(a, 'conversationId')),
      turn_queue_snapshot: (a) => this.snapshot(text(a, 'conversationId')),
      turn_queue_snapshots: () => this.snapshots(),
    };
    for (const [name, command] of Object.entries(commands)) bridge.commands.set(name, command);
  }

  async onUpdate(handler: (snapshot: TurnQueueSnapshot) => void) {
    this.listeners.add(handler);
    return () => void this.listeners.delete(handler);
  }
}
