// The in-memory mirror of each phone's agent turn, so a phone that lost its connection can read
// the turn's state again, and the abort handles that let a phone stop its turn.
import type { WebSources } from '../tools';
import { isJsonRecord } from '../lib/json-record';
import type { PlanTaskSummary } from '../remote-envelopes/phone-forms';
import { mergeWebSourceGroups, webSourcesOfMetadata } from '../remote-envelopes/web-source-groups';

export type RemoteTurnStatus =
  | 'accepted'
  | 'running'
  | 'awaiting_permission'
  | 'awaiting_clarification'
  | 'completed'
  | 'failed'
  | 'cancelled';
export type RemoteTurnActivity = 'thinking' | 'tool_calls' | 'questions' | null;

export interface RemoteBotTurnState {
  requestId: string;
  mobileDeviceId: string;
  botId: string;
  conversationId: string | null;
  status: RemoteTurnStatus;
  activity: RemoteTurnActivity;
  content: string;
  userMessageId: string | null;
  assistantMessageId: string | null;
  sources: WebSources[];
  planTasks: PlanTaskSummary[];
  userMessagePayload: Record<string, unknown> | null;
  pendingPermissionPayload: Record<string, unknown> | null;
  pendingClarification: Record<string, unknown> | null;
  errorMessage: string | null;
  updatedAt: number;
  terminalAt: number | null;
}

/** One update of a remote turn, as it goes to the phone. */
export interface RemoteTurnUpdate {
  type: string;
  payload: Record<string, unknown>;
}

export const REMOTE_TURN_KEEP_MS = 300_000;
const TERMINAL: readonly RemoteTurnStatus[] = ['completed', 'failed', 'cancelled'];

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

export class RemoteTurnMirror {
  private readonly turns = new Map<string, RemoteBotTurnState>();
  private readonly aborts = new Map<string, AbortController>();

  constructor(private readonly now: () => number = Date.now) {}

  private prune(): void {
    const cutoff = this.now() - REMOTE_TURN_KEEP_MS;
    for (const [id, turn] of this.turns) {
      if (turn.terminalAt !== null && turn.terminalAt < cutoff) this.turns.delete(id);
    }
  }

  private fresh(requestId: string, deviceId: string, botId: string, conversationId: string | null) {
    const turn: RemoteBotTurnState = {
      requestId,
      mobileDeviceId: deviceId,
      botId,
      conversationId,
      status: 'accepted',
      activity: null,
      content: '',
      userMessageId: null,
      assistantMessageId: null,
      sources: [],
      planTasks: [],
      userMessagePayload: null,
      pendingPermissionPayload: null,
      pendingClarification: null,
      errorMessage: null,
      updatedAt: this.now(),
      terminalAt: null,
    };
    this.turns.set(requestId, turn);
    return turn;
  }

  beginRemoteBotTurn(requestId: string, deviceId: string, botId: string, conversationId: string | null): RemoteBotTurnState {
    this.prune();
    return this.fresh(requestId, deviceId, botId, conversationId);
  }

  /** Folds one update into its turn; an update from another device than the turn's is ignored. */
  applyRemoteBotTurnEvent(
    turnOf: { requestId: string; deviceId: string; botId: string; conversationId: string | null },
    update: RemoteTurnUpdate,
  ): void {
    this.prune();
    const turn =
      this.turns.get(turnOf.requestId) ??
      this.fresh(turnOf.requestId, turnOf.deviceId, turnOf.botId, turnOf.conversationId);
    if (turn.mobileDeviceId !== turnOf.deviceId) return;
    const { payload } = update;
    const noText = turn.content === '';
    switch (update.type) {
      case 'turn.status':
        if (text(payload.conversationId)) turn.conversationId = text(payload.conversationId);
        if (text(payload.status)) turn.status = payload.status as RemoteTurnStatus;
        if (noText && 'activity' in payload) turn.activity = (payload.activity ?? null) as RemoteTurnActivity;
        break;
      case 'turn.user_message':
        turn.userMessageId = text(payload.userMessageId) ?? turn.userMessageId;
        turn.userMessagePayload = payload;
        break;
      case 'permission.request':
        turn.status = 'awaiting_permission';
        turn.activity = null;
        turn.pendingPermissionPayload = payload;
        break;
      case 'clarification.request':
        turn.status = 'awaiting_clarification';
        turn.activity = 'questions';
        turn.pendingClarification = isJsonRecord(payload.request) ? payload.request : payload;
        break;
      case 'turn.reasoning_delta':
        if (noText && turn.activity !== 'tool_calls') turn.activity = 'thinking';
        break;
      case 'turn.text_delta':
        turn.status = 'running';
        turn.content += text(payload.delta) ?? '';
        turn.activity = null;
        break;
      case 'turn.tool': {
        if (noText) turn.activity = 'tool_calls';
        const call = isJsonRecord(payload.toolCall) ? payload.toolCall : null;
        const sources = webSourcesOfMetadata(call?.metadata);
        if (sources) turn.sources = mergeWebSourceGroups(turn.sources, [sources]);
        break;
      }
      case 'turn.tasks':
        turn.planTasks = Array.isArray(payload.tasks) ? (payload.tasks as PlanTaskSummary[]) : [];
        break;
      case 'turn.complete':
        turn.status = 'completed';
        turn.content = text(payload.content) ?? turn.content;
        turn.conversationId = text(payload.conversationId) ?? turn.conversationId;
        turn.userMessageId = text(payload.userMessageId) ?? turn.userMessageId;
        turn.assistantMessageId = text(payload.assistantMessageId) ?? turn.assistantMessageId;
        if (Array.isArray(payload.sources)) turn.sources = payload.sources as WebSources[];
        break;
      case 'turn.error':
        turn.status = payload.cancelled === true ? 'cancelled' : 'failed';
        turn.errorMessage =
          payload.cancelled === true ? null : (text(payload.message) ?? 'Remote request failed.');
        break;
      default:
        return;
    }
    turn.updatedAt = this.now();
    if (TERMINAL.includes(turn.status) && turn.terminalAt === null) turn.terminalAt = this.now();
  }

  private resume(deviceId: string, matches: (turn: RemoteBotTurnState) => boolean, clear: (turn: RemoteBotTurnState) => void, waiting: RemoteTurnStatus) {
    for (const turn of this.turns.values()) {
      if (turn.mobileDeviceId !== deviceId || !matches(turn)) continue;
      clear(turn);
      if (turn.status === waiting) {
        turn.status = 'running';
        turn.activity = 'thinking';
      }
      turn.updatedAt = this.now();
    }
  }

  clearRemoteBotTurnPermission(deviceId: string, permissionRequestId: string): void {
    this.resume(
      deviceId,
      (turn) => turn.pendingPermissionPayload?.requestId === permissionRequestId,
      (turn) => (turn.pendingPermissionPayload = null),
      'awaiting_permission',
    );
  }

  clearRemoteBotTurnClarification(deviceId: string, clarificationId: string): void {
    this.resume(
      deviceId,
      (turn) => turn.pendingClarification?.id === clarificationId,
      (turn) => (turn.pendingClarification = null),
      'awaiting_clarification',
    );
  }

  /** The turn, only to the device that started it. */
  getRemoteBotTurn(requestId: string, deviceId: string): RemoteBotTurnState | null {
    this.prune();
    const turn = this.turns.get(requestId);
    return turn && turn.mobileDeviceId === deviceId ? turn : null;
  }

  clearRemoteBotTurns(): void {
    this.turns.clear();
  }

  /** Keeps the abort handle of a running turn; the answer forgets it. */
  registerAbort(requestId: string, controller: AbortController): () => void {
    this.aborts.set(requestId, controller);
    return () => {
      if (this.aborts.get(requestId) === controller) this.aborts.delete(requestId);
    };
  }

  /** Aborts the running turn of that request; false when none runs. */
  cancelRemoteBotTurn(requestId: string): boolean {
    const controller = this.aborts.get(requestId);
    if (!controller) return false;
    controller.abort();
    return true;
  }
}
