// Approval requests of window chats: one waiting request per conversation, answered in the
// window, from an outside MCP client, or by stopping the turn.
import { create } from 'zustand';
import { listen, type UnlistenFn } from '../../lib/backend';
import { createId } from '../../data/ids';
import { type SessionTaskLists, sessionTaskLists } from '../tasks/task-store';
import type { PermissionAnswer, PermissionDescriptor, ToolCall } from '../types';
import { PendingApprovalMirror } from './pending-approval-mirror';
import { type PermissionOwner, type PermissionRuleStore, saveBypassAllRule } from './rule-store';
import { type SessionApprovals, sessionApprovals } from './session-approvals';

export type ApprovalDecision =
  'allow' | 'allow_session' | 'always_allow' | 'always_allow_prefix' | 'bypass_all' | 'deny';

export const APPROVAL_DECISIONS: readonly ApprovalDecision[] = [
  'allow',
  'allow_session',
  'always_allow',
  'always_allow_prefix',
  'bypass_all',
  'deny',
];

export const RESOLVE_PENDING_APPROVAL_EVENT = 'mcp-server:resolve-pending-approval';

export interface PendingApproval {
  requestId: string;
  conversationId: string;
  sessionId?: string;
  /** Who is asked on behalf of: the agent the chat is addressed to, else the conversation. */
  owner: PermissionOwner;
  /** Whose saved rules a remembered answer becomes. */
  ruleOwner: PermissionOwner;
  toolCall: ToolCall;
  descriptor: PermissionDescriptor;
  createdAt: number;
}

interface ApprovalState {
  /** The waiting request of each conversation. */
  pendingByConversation: Readonly<Record<string, PendingApproval>>;
}

export const useApprovalStore = create<ApprovalState>(() => ({ pendingByConversation: {} }));

export interface ApprovalRequest {
  conversationId: string;
  sessionId?: string;
  owner: PermissionOwner;
  ruleOwner: PermissionOwner;
  toolCall: ToolCall;
  descriptor: PermissionDescriptor;
  /** Stopping the turn answers the request with deny. */
  signal?: AbortSignal;
}

export interface ApprovalServices {
  rules: PermissionRuleStore;
  sessionApprovals?: SessionApprovals;
  mirror?: PendingApprovalMirror;
  tasks?: SessionTaskLists;
  store?: typeof useApprovalStore;
  now?: () => number;
}

export class ToolApprovals {
  private readonly waiting = new Map<
    string,
    { answer: (decision: ApprovalDecision) => void; shown: Promise<unknown> }
  >();
  private readonly store: typeof useApprovalStore;
  private readonly mirror: PendingApprovalMirror;
  private readonly tasks: SessionTaskLists;
  private readonly grants: SessionApprovals;

  constructor(private readonly services: ApprovalServices) {
    this.store = services.store ?? useApprovalStore;
    this.mirror = services.mirror ?? new PendingApprovalMirror();
    this.tasks = services.tasks ?? sessionTaskLists;
    this.grants = services.sessionApprovals ?? sessionApprovals;
  }

  pendingFor(conversationId: string): PendingApproval | undefined {
    return this.store.getState().pendingByConversation[conversationId];
  }

  find(requestId: string): PendingApproval | undefined {
    return Object.values(this.store.getState().pendingByConversation).find((p) => p.requestId === requestId);
  }

  /** Calls `listener` whenever a request of the conversation starts waiting; answers the stop. */
  onPending(conversationId: string, listener: () => void): () => void {
    return this.store.subscribe((state, previous) => {
      const pending = state.pendingByConversation[conversationId];
      if (pending && pending !== previous.pendingByConversation[conversationId]) listener();
    });
  }

  /** Shows the request and waits for an answer; resolves with what the loop needs. */
  async request(request: ApprovalRequest): Promise<PermissionAnswer> {
    const earlier = this.pendingFor(request.conversationId);
    if (earlier) await this.resolve(earlier.requestId, 'deny');
    if (request.signal?.aborted) return 'deny';

    const pending: PendingApproval = {
      requestId: createId(),
      conversationId: request.conversationId,
      sessionId: request.sessionId,
      owner: request.owner,
      ruleOwner: request.ruleOwner,
      toolCall: request.toolCall,
      descriptor: request.descriptor,
      createdAt: (this.services.now ?? Date.now)(),
    };
    let answer: (decision: ApprovalDecision) => void = () => undefined;
    const answered = new Promise<ApprovalDecision>((resolve) => (answer = resolve));
    const shown = Promise.all([
      this.tasks.markWaitingOnApproval(pending.sessionId, pending.descriptor.title),
      this.mirror.upsert(mirrorRecord(pending)),
    ]);
    this.waiting.set(pending.requestId, { answer, shown });
    this.store.setState((state) => ({
      pendingByConversation: { ...state.pendingByConversation, [pending.conversationId]: pending },
    }));
    const onAbort = () => void this.resolve(pending.requestId, 'deny');
    request.signal?.addEventListener('abort', onAbort, { once: true });
    try {
      return (await answered) === 'deny' ? 'deny' : 'allow';
    } finally {
      request.signal?.removeEventListener('abort', onAbort);
    }
  }

  /**
   * Answers a waiting request: remembers the choice, clears the request and lets the loop go on.
   * Resolves false when no request has that id.
   */
  async resolve(requestId: string, decision: ApprovalDecision): Promise<boolean> {
    const pending = this.find(requestId);
    const waiting = this.waiting.get(requestId);
    if (!pending || !waiting) return false;
    this.waiting.delete(requestId);
    this.store.setState((state) => ({
      pendingByConversation: Object.fromEntries(
        Object.entries(state.pendingByConversation).filter(
          ([conversationId]) => conversationId !== pending.conversationId,
        ),
      ),
    }));
    await this.remember(pending, decision);
    // The waiting mark and the mirrored record must exist before they are undone.
    await waiting.shown;
    await Promise.all([
      this.mirror.remove(requestId),
      this.tasks.markApprovalDecision(pending.sessionId, decision),
    ]);
    waiting.answer(decision);
    return true;
  }

  private async remember(pending: PendingApproval, decision: ApprovalDecision): Promise<void> {
    const { descriptor, ruleOwner } = pending;
    try {
      if (decision === 'always_allow') await this.services.rules.saveAllowRule(ruleOwner, descriptor.ruleKey);
      if (decision === 'always_allow_prefix' && descriptor.prefixRule) {
        await this.services.rules.saveAllowRule(ruleOwner, descriptor.prefixRule.ruleKey);
      }
      if (decision === 'bypass_all') await saveBypassAllRule(this.services.rules, ruleOwner);
    } catch {
      // The call still runs; only the remembered choice is lost.
    }
    // Granted in the window, so it covers every requester of the session.
    if (decision === 'allow_session')
      this.grants.grant(pending.sessionId, undefined, descriptor.ruleKey, descriptor.risk);
  }
}

function mirrorRecord(pending: PendingApproval) {
  const { descriptor } = pending;
  return {
    id: pending.requestId,
    source: 'conversation' as const,
    sessionId: pending.sessionId ?? null,
    botId: pending.owner.type === 'bot' ? pending.owner.id : null,
    senderId: null,
    senderName: null,
    channelId: null,
    chatId: null,
    code: null,
    toolName: pending.toolCall.name,
    title: descriptor.title,
    description: descriptor.description,
    detail: descriptor.detail,
    allowLabel: descriptor.allowLabel,
    rememberLabel: descriptor.rememberLabel,
    denyLabel: descriptor.denyLabel,
    createdAt: pending.createdAt,
    expiresAt: null,
  };
}

function isDecision(value: unknown): value is ApprovalDecision {
  return typeof value === 'string' && (APPROVAL_DECISIONS as readonly string[]).includes(value);
}

/**
 * Answers waiting requests from `mcp-server:resolve-pending-approval`. `resolveAgentApproval`
 * (the chat-approval registry) gets the first chance and answers true when it knew the id.
 */
export function listenForOutsideApprovalAnswers(
  approvals: ToolApprovals,
  resolveAgentApproval?: (requestId: string, decision: ApprovalDecision) => boolean,
): Promise<UnlistenFn> {
  return listen<{ requestId?: unknown; decision?: unknown }>(RESOLVE_PENDING_APPROVAL_EVENT, (payload) => {
    const requestId = payload?.requestId;
    const decision = payload?.decision;
    if (typeof requestId !== 'string' || !isDecision(decision)) return;
    if (resolveAgentApproval?.(requestId, decision)) return;
    void approvals.resolve(requestId, decision);
  });
}
