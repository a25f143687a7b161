// The backend's prompt queue of each conversation: its records and its commands.
import type { NewMessageAttachment } from '../../data/message-attachments';
import { invoke, listenInPage, type UnlistenFn } from '../../lib/backend';

export type TurnInputMode = 'queue' | 'steer' | 'interrupt';

export interface TurnQueueItemMetadata {
  kind: string;
  sessionId?: string | null;
  goalCreatedAt?: string | null;
  goal?: string | null;
}

export interface TurnQueueItem {
  id: string;
  content: string;
  created_at: string;
  updated_at: string;
  metadata?: TurnQueueItemMetadata;
  /** Prepared in the composer; sent with the prompt when its turn comes. */
  attachments?: NewMessageAttachment[];
}

export interface TurnQueueSnapshot {
  conversation_id: string;
  active_turn_id: string | null;
  is_running: boolean;
  queued: TurnQueueItem[];
  pending_steers: TurnQueueItem[];
  pending_steer_count: number;
  interrupt_requested: boolean;
}

export interface TurnQueueSubmitResult {
  snapshot: TurnQueueSnapshot;
  queued_item: TurnQueueItem | null;
  accepted_mode: TurnInputMode;
  should_abort: boolean;
}

export const TURN_QUEUE_UPDATE_EVENT = 'tarn:turn-queue-update';

/** The queue commands the interface calls; tests hand in their own. */
export interface TurnQueueApi {
  begin(conversationId: string, turnId: string): Promise<TurnQueueSnapshot>;
  finish(conversationId: string, turnId: string): Promise<TurnQueueSnapshot>;
  drainSteers(conversationId: string, turnId: string): Promise<TurnQueueItem[]>;
  submit(
    conversationId: string,
    content: string,
    mode: TurnInputMode,
    metadata?: TurnQueueItemMetadata | null,
    attachments?: readonly NewMessageAttachment[],
  ): Promise<TurnQueueSubmitResult>;
  update(conversationId: string, itemId: string, content: string): Promise<TurnQueueSnapshot>;
  remove(conversationId: string, itemId: string): Promise<TurnQueueSnapshot>;
  cancelSteer(conversationId: string, itemId: string): Promise<TurnQueueSnapshot>;
  promote(
    conversationId: string,
    itemId: string,
    mode: TurnInputMode,
  ): Promise<TurnQueueSubmitResult>;
  ack(conversationId: string, itemId: string): Promise<TurnQueueSnapshot>;
  peek(conversationId: string): Promise<TurnQueueItem | null>;
  snapshot(conversationId: string): Promise<TurnQueueSnapshot>;
  snapshots(): Promise<TurnQueueSnapshot[]>;
  /** Every turn hears the updates through one listener the page keeps. */
  onUpdate(handler: (snapshot: TurnQueueSnapshot) => void): Promise<UnlistenFn>;
}

export const backendTurnQueue: TurnQueueApi = {
  begin: (conversationId, turnId) => invoke('turn_queue_begin', { conversationId, turnId }),
  finish: (conversationId, turnId) => invoke('turn_queue_finish', { conversationId, turnId }),
  drainSteers: (conversationId, turnId) =>
    invoke('turn_queue_drain_steers', { conversationId, turnId }),
  submit: (conversationId, content, mode, metadata = null, attachments = []) =>
    invoke('turn_queue_submit', { conversationId, content, mode, metadata, attachments }),
  update: (conversationId, itemId, content) =>
    invoke('turn_queue_update', { conversationId, itemId, content }),
  remove: (conversationId, itemId) => invoke('turn_queue_delete', { conversationId, itemId }),
  cancelSteer: (conversationId, itemId) =>
    invoke('turn_queue_cancel_steer', { conversationId, itemId }),
  promote: (conversationId, itemId, mode) =>
    invoke('turn_queue_promote', { conversationId, itemId, mode }),
  ack: (conversationId, itemId) => invoke('turn_queue_ack', { conversationId, itemId }),
  peek: (conversationId) => invoke('turn_queue_peek', { conversationId }),
  snapshot: (conversationId) => invoke('turn_queue_snapshot', { conversationId }),
  snapshots: () => invoke('turn_queue_snapshots'),
  onUpdate: (handler) => listenInPage<TurnQueueSnapshot>(TURN_QUEUE_UPDATE_EVENT, handler),
};

interface QueueItemRef {
  conversationId: string;
  itemId: string;
}

declare module '../../lib/commands' {
  interface BackendCommands {
    turn_queue_begin: { args: ConversationTurn; result: TurnQueueSnapshot };
    turn_queue_finish: { args: ConversationTurn; result: TurnQueueSnapshot };
    turn_queue_drain_steers: { args: ConversationTurn; result: TurnQueueItem[] };
    turn_queue_submit: {
      args: {
        conversationId: string;
        content: string;
        mode: TurnInputMode;
        metadata: TurnQueueItemMetadata | null;
        attachments: readonly NewMessageAttachment[];
      };
      result: TurnQueueSubmitResult;
    };
    turn_queue_update: { args: QueueItemRef & { content: string }; result: TurnQueueSnapshot };
    turn_queue_delete: { args: QueueItemRef; result: TurnQueueSnapshot };
    turn_queue_cancel_steer: { args: QueueItemRef; result: TurnQueueSnapshot };
    turn_queue_promote: {
      args: QueueItemRef & { mode: TurnInputMode };
      result: TurnQueueSubmitResult;
    };
    turn_queue_ack: { args: QueueItemRef; result: TurnQueueSnapshot };
    turn_queue_peek: { args: { conversationId: string }; result: TurnQueueItem | null };
    turn_queue_snapshot: { args: { conversationId: string }; result: TurnQueueSnapshot };
    turn_queue_snapshots: { args: NoArgs; result: TurnQueueSnapshot[] };
  }
}
