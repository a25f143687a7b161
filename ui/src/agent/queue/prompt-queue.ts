// The chat screen's side of the prompt queue: the latest snapshot of each conversation, which
// conversations wait for a drain, the item actions, and the drain that sends queued prompts one
// by one once a conversation is idle.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { NewMessageAttachment } from '../../data/message-attachments';
import { errorMessage, type UnlistenFn } from '../../lib/backend';
import type {
  TurnInputMode,
  TurnQueueApi,
  TurnQueueItem,
  TurnQueueItemMetadata,
  TurnQueueSnapshot,
  TurnQueueSubmitResult,
} from './turn-queue';

export type QueueDrainStatus =
  | 'cannot_send'
  | 'inactive_conversation'
  | 'busy'
  | 'queue_read_failed'
  | 'empty'
  | 'drained'
  | 'send_rejected'
  | 'ack_failed';

export const NO_CHAT_TO_QUEUE_MESSAGE = 'Open a chat before queueing a prompt.';

export interface PromptQueueDeps {
  api: TurnQueueApi;
  /** The open conversation of the screen. */
  openConversationId(): string | null;
  isIdle(conversationId: string): boolean;
  canSend(conversationId: string): boolean;
  /**
   * Sends a queued prompt through the normal send path; `acknowledge` is called when the turn is
   * accepted. Resolves false when the send was refused.
   */
  send(
    item: TurnQueueItem,
    conversationId: string,
    acknowledge: () => Promise<void>,
  ): Promise<boolean>;
  cancelStream(conversationId: string): void;
  /** Removes the stored copies of a removed prompt's attachments. */
  deleteStoredCopies(storagePaths: readonly string[]): Promise<void>;
  showError(conversationId: string, message: string): void;
  warn(message: string, error?: unknown): void;
}

export interface PromptQueueState {
  snapshots: Readonly<Record<string, TurnQueueSnapshot>>;
  /** Conversations whose queued prompts should be sent once they can be. */
  pendingDrain: Readonly<Record<string, true>>;
  applySnapshot(snapshot: TurnQueueSnapshot): void;
  loadSnapshot(conversationId: string): Promise<void>;
  /** Restores every persisted queue; answers the first conversation holding queued prompts. */
  restorePersistedQueues(): Promise<string | null>;
  listen(): Promise<UnlistenFn>;
  /** Submits a prompt typed while the conversation is busy, with the attachments it carries. */
  submit(
    conversationId: string | null,
    content: string,
    mode?: TurnInputMode,
    metadata?: TurnQueueItemMetadata | null,
    attachments?: readonly NewMessageAttachment[],
  ): Promise<TurnQueueSubmitResult | null>;
  editItem(conversationId: string, itemId: string, content: string): Promise<void>;
  deleteItem(conversationId: string, itemId: string): Promise<void>;
  cancelSteer(conversationId: string, itemId: string): Promise<void>;
  promote(conversationId: string, itemId: string, mode: 'steer' | 'interrupt'): Promise<void>;
  /**
   * Stops the running turn without a new prompt: its pending steering goes back to the head of
   * the queue when the turn ends and is sent next.
   */
  interruptWithSteering(conversationId: string): void;
  /** Keeps the conversation's queued prompts from being sent until the answered call. */
  holdDrain(conversationId: string): () => void;
  /**
   * Removes every queued prompt and pending steer of the conversation from the backend queue,
   * with their attachments' stored copies; rejects with the first failure.
   */
  clear(conversationId: string): Promise<void>;
  /** Drains when the conversation is open, idle, can send, has queued prompts and waits for it. */
  maybeDrain(conversationId: string): void;
  drain(conversationId: string): Promise<QueueDrainStatus>;
}

const KEEPS_PENDING_DRAIN = new Set<QueueDrainStatus>([
  'cannot_send',
  'inactive_conversation',
  'busy',
  'queue_read_failed',
  'send_rejected',
]);

/** The stored copies of the attachments the items carry. */
function storedCopiesOf(items: readonly TurnQueueItem[]): string[] {
  return items.flatMap((item) =>
    (item.attachments ?? []).map((attachment) => attachment.storagePath),
  );
}

export function createPromptQueue(deps: PromptQueueDeps): StoreApi<PromptQueueState> {
  const draining = new Set<string>();
  const held = new Set<string>();

  return createStore<PromptQueueState>()((set, get) => {
    const markPending = (conversationId: string, pending: boolean) =>
      set((state) => {
        if (Boolean(state.pendingDrain[conversationId]) === pending) return {};
        const pendingDrain = { ...state.pendingDrain };
        if (pending) pendingDrain[conversationId] = true;
        else delete pendingDrain[conversationId];
        return { pendingDrain };
      });

    const store = (snapshot: TurnQueueSnapshot) =>
      set((state) => ({ snapshots: { ...state.snapshots, [snapshot.conversation_id]: snapshot } }));

    const storeAndMark = (snapshot: TurnQueueSnapshot) => {
      store(snapshot);
      if (snapshot.queued.length > 0) markPending(snapshot.conversation_id, true);
    };

    /** Runs an item action; its error becomes the banner. Answers whether it succeeded. */
    const act = async (conversationId: string, action: () => Promise<TurnQueueSnapshot>) => {
      try {
        store(await action());
        return true;
      } catch (error) {
        deps.showError(conversationId, errorMessage(error));
        return false;
      }
    };

    async function drainLoop(conversationId: string): Promise<QueueDrainStatus> {
      if (!deps.canSend(conversationId)) return 'cannot_send';
      let sent = 0;
      for (;;) {
        if (deps.openConversationId() !== conversationId) return 'inactive_conversation';
        if (!deps.isIdle(conversationId) || held.has(conversationId)) return 'busy';
        let head: TurnQueueItem | null;
        try {
          head = await deps.api.peek(conversationId);
          store(await deps.api.snapshot(conversationId));
        } catch (error) {
          deps.warn('[app] failed to read queued prompt', error);
          deps.showError(conversationId, errorMessage(error));
          return 'queue_read_failed';
        }
        if (!head) return sent > 0 ? 'drained' : 'empty';
        if (held.has(conversationId)) return 'busy';
        const item = head;
        let acknowledged: Promise<void> | null = null;
        const acknowledge = () => {
          acknowledged ??= deps.api.ack(conversationId, item.id).then(store);
          return acknowledged;
        };
        let accepted: boolean;
        try {
          accepted = await deps.send(item, conversationId, acknowledge);
        } catch (error) {
          deps.warn('[app] failed to run queued prompt', error);
          deps.showError(conversationId, errorMessage(error));
          return 'send_rejected';
        }
        if (!accepted) return 'send_rejected';
        try {
          await acknowledge();
        } catch (error) {
          deps.warn('[app] failed to acknowledge queued prompt', error);
          deps.showError(conversationId, errorMessage(error));
          return 'ack_failed';
        }
        sent++;
      }
    }

    return {
      snapshots: {},
      pendingDrain: {},

      applySnapshot(snapshot) {
        storeAndMark(snapshot);
        get().maybeDrain(snapshot.conversation_id);
      },

      async loadSnapshot(conversationId) {
        try {
          storeAndMark(await deps.api.snapshot(conversationId));
        } catch (error) {
          deps.warn('[app] failed to load prompt queue', error);
        }
      },

      async restorePersistedQueues() {
        try {
          const snapshots = await deps.api.snapshots();
          snapshots.forEach(storeAndMark);
          return snapshots.find((snapshot) => snapshot.queued.length > 0)?.conversation_id ?? null;
        } catch (error) {
          deps.warn('[app] failed to load persisted prompt queues', error);
          return null;
        }
      },

      async listen() {
        try {
          return await deps.api.onUpdate((snapshot) => get().applySnapshot(snapshot));
        } catch (error) {
          deps.warn('[app] failed to listen for prompt queue updates', error);
          return () => undefined;
        }
      },

      async submit(conversationId, content, mode = 'queue', metadata = null, attachments = []) {
        if (!conversationId) {
          throw new Error(NO_CHAT_TO_QUEUE_MESSAGE);
        }
        const result = await deps.api.submit(conversationId, content, mode, metadata, attachments);
        storeAndMark(result.snapshot);
        if (result.should_abort) deps.cancelStream(conversationId);
        return result;
      },

      async editItem(conversationId, itemId, content) {
        await act(conversationId, () => deps.api.update(conversationId, itemId, content));
      },

      async deleteItem(conversationId, itemId) {
        const removed = get().snapshots[conversationId]?.queued.find((item) => item.id === itemId);
        if (!(await act(conversationId, () => deps.api.remove(conversationId, itemId)))) return;
        const copies = storedCopiesOf(removed ? [removed] : []);
        if (copies.length > 0) await deps.deleteStoredCopies(copies);
      },

      async cancelSteer(conversationId, itemId) {
        await act(conversationId, () => deps.api.cancelSteer(conversationId, itemId));
      },

      async promote(conversationId, itemId, mode) {
        try {
          const result = await deps.api.promote(conversationId, itemId, mode);
          store(result.snapshot);
          if (result.should_abort) {
            markPending(conversationId, true);
            deps.cancelStream(conversationId);
          }
        } catch (error) {
          deps.showError(conversationId, errorMessage(error));
        }
      },

      interruptWithSteering(conversationId) {
        markPending(conversationId, true);
        deps.cancelStream(conversationId);
      },

      holdDrain(conversationId) {
        held.add(conversationId);
        return () => void held.delete(conversationId);
      },

      async clear(conversationId) {
        const snapshot = await deps.api.snapshot(conversationId);
        const removed: TurnQueueItem[] = [];
        try {
          for (const item of snapshot.queued) {
            store(await deps.api.remove(conversationId, item.id));
            removed.push(item);
          }
          for (const item of snapshot.pending_steers) {
            store(await deps.api.cancelSteer(conversationId, item.id));
            removed.push(item);
          }
          markPending(conversationId, false);
        } finally {
          const copies = storedCopiesOf(removed);
          if (copies.length > 0) await deps.deleteStoredCopies(copies);
        }
      },

      maybeDrain(conversationId) {
        const { snapshots, pendingDrain } = get();
        if (!pendingDrain[conversationId] || draining.has(conversationId)) return;
        if (held.has(conversationId)) return;
        if ((snapshots[conversationId]?.queued.length ?? 0) === 0) return;
        if (deps.openConversationId() !== conversationId || !deps.isIdle(conversationId)) return;
        if (!deps.canSend(conversationId)) return;
        void get().drain(conversationId);
      },

      async drain(conversationId) {
        if (draining.has(conversationId)) return 'busy';
        draining.add(conversationId);
        let status: QueueDrainStatus = 'busy';
        try {
          status = await drainLoop(conversationId);
          return status;
        } finally {
          draining.delete(conversationId);
          markPending(conversationId, KEEPS_PENDING_DRAIN.has(status));
        }
      },
    };
  });
}
