// The waiting approvals of agent turns: each has a short code, is answered once (from the chat,
// the window or an outside MCP client) and is denied when nobody answers in time.
import type { PermissionDescriptor, SessionApprovals, ToolCall } from '../../tools';
import { newApprovalCode } from './approval-code';
import {
  alreadyAnsweredText,
  type ApprovalOutcome,
  APPROVED_SIMILAR_TEXT,
  APPROVED_TEXT,
  DENIED_TEXT,
  NOTHING_WAITING_TEXT,
  OWNER_APPROVAL_TEXT,
  severalWaitingText,
  unknownCodeText,
} from './approval-texts';
import { parseApprovalCommand } from './chat-command';

export const BOT_APPROVAL_TIMEOUT_MS = 300_000;

export type BotApprovalDecision = 'allow' | 'deny' | 'allow_session' | 'always_allow' | 'bypass_all';

export interface PendingBotApproval {
  id: string;
  code: string;
  sessionId: string;
  botId: string;
  conversationId: string | null;
  senderId: string;
  senderName: string;
  channelId: string;
  chatId: string;
  toolCall: Pick<ToolCall, 'id' | 'name' | 'input'>;
  descriptor: Pick<
    PermissionDescriptor,
    | 'title'
    | 'description'
    | 'detail'
    | 'ruleKey'
    | 'risk'
    | 'allowLabel'
    | 'rememberLabel'
    | 'denyLabel'
    | 'chatAnswerAllowed'
  >;
  createdAt: number;
  expiresAt: number;
}

export interface CreateBotApproval extends Omit<PendingBotApproval, 'id' | 'code' | 'createdAt' | 'expiresAt'> {
  resolveDecision(decision: BotApprovalDecision): void;
  onExpired?(request: PendingBotApproval): void;
  timeoutMs?: number;
}

export interface ChatCommandInput {
  senderId: string;
  channelId: string;
  chatId: string;
  input: string;
}

export interface ChatCommandResult {
  handled: boolean;
  request: PendingBotApproval | null;
  response: string | null;
  decision: BotApprovalDecision | null;
}

interface Entry {
  request: PendingBotApproval;
  resolveDecision(decision: BotApprovalDecision): void;
  onExpired?(request: PendingBotApproval): void;
  timer: ReturnType<typeof setTimeout>;
}

/** Who may run which kind of call once, in which session, without being asked again. */
export type OneCallAllowance = Pick<PendingBotApproval, 'sessionId' | 'senderId'> &
  Pick<PendingBotApproval['descriptor'], 'ruleKey' | 'risk'>;

const allowanceKey = (allowance: OneCallAllowance) =>
  JSON.stringify([allowance.sessionId, allowance.senderId, allowance.ruleKey, allowance.risk]);

// How many ended requests are remembered, so a late answer to one is told how it ended.
const ENDED_KEPT = 200;

const endedKey = (request: Pick<PendingBotApproval, 'channelId' | 'chatId' | 'senderId' | 'code'>) =>
  JSON.stringify([request.channelId, request.chatId, request.senderId, request.code]);

// A chat answer may deny any of the sender's own requests, since a denial only stops the call;
// it may allow only those a chat may settle, the rest wait for the owner in the window.
const chatMayAllow = (request: PendingBotApproval) => request.descriptor.chatAnswerAllowed === true;

const NOT_HANDLED: ChatCommandResult = { handled: false, request: null, response: null, decision: null };
const answered = (
  response: string,
  request: PendingBotApproval | null = null,
  decision: BotApprovalDecision | null = null,
): ChatCommandResult => ({ handled: true, request, response, decision });

export interface RegistryServices {
  grants: SessionApprovals;
  now?(): number;
  newCode?(): string;
}

export class BotApprovalRegistry {
  private readonly entries = new Map<string, Entry>();
  private readonly listeners = new Set<() => void>();
  private readonly allowances = new Set<string>();
  private readonly ended = new Map<string, ApprovalOutcome>();

  constructor(private readonly services: RegistryServices) {}

  create(input: CreateBotApproval): PendingBotApproval {
    const { resolveDecision, onExpired, timeoutMs, ...fields } = input;
    const createdAt = (this.services.now ?? Date.now)();
    const lifetime = timeoutMs ?? BOT_APPROVAL_TIMEOUT_MS;
    const request: PendingBotApproval = {
      ...fields,
      id: crypto.randomUUID(),
      code: (this.services.newCode ?? newApprovalCode)(),
      createdAt,
      expiresAt: createdAt + lifetime,
    };
    this.add(request, resolveDecision, onExpired);
    return request;
  }

  /** Waits again for a request kept from an earlier run, with its own id, code and expiry. */
  restore(
    request: PendingBotApproval,
    resolveDecision: CreateBotApproval['resolveDecision'],
    onExpired?: CreateBotApproval['onExpired'],
  ): void {
    this.add(request, resolveDecision, onExpired);
  }

  /** Lets the first matching call run unasked; the function it answers withdraws it when unused. */
  allowOneCall(allowance: OneCallAllowance): () => void {
    const key = allowanceKey(allowance);
    this.allowances.add(key);
    return () => this.allowances.delete(key);
  }

  /** True, once, when a call of this kind was allowed ahead. */
  takeOneCall(allowance: OneCallAllowance): boolean {
    return this.allowances.delete(allowanceKey(allowance));
  }

  resolve(requestId: string, decision: BotApprovalDecision): PendingBotApproval | null {
    const entry = this.entries.get(requestId);
    if (!entry) return null;
    this.finish(entry, decision);
    return entry.request;
  }

  resolveForSession(filter: {
    sessionId: string;
    senderId?: string;
    ruleKey?: string;
    risk?: string;
    decision: BotApprovalDecision;
  }): PendingBotApproval[] {
    const matching = this.list()
      .reverse()
      .filter(
        (request) =>
          request.sessionId === filter.sessionId &&
          (filter.senderId === undefined || request.senderId === filter.senderId) &&
          (filter.ruleKey === undefined || request.descriptor.ruleKey === filter.ruleKey) &&
          (filter.risk === undefined || request.descriptor.risk === filter.risk),
      );
    return matching.filter((request) => this.resolve(request.id, filter.decision) !== null);
  }

  consumeChannelCommand(input: ChatCommandInput): ChatCommandResult {
    return this.consume(input, () => true);
  }

  consumeBotCommand(input: ChatCommandInput & { botId: string }): ChatCommandResult {
    return this.consume(input, (request) => request.botId === input.botId);
  }

  countForChannelSender(senderId: string, channelId: string, chatId: string): number {
    return this.list().filter(
      (request) =>
        request.senderId === senderId && request.channelId === channelId && request.chatId === chatId,
    ).length;
  }

  /** Newest first. */
  list(): PendingBotApproval[] {
    return [...this.entries.values()].map((entry) => entry.request).reverse();
  }

  listForBot(botId: string): PendingBotApproval[] {
    return this.list().filter((request) => request.botId === botId);
  }

  getById(requestId: string): PendingBotApproval | null {
    return this.entries.get(requestId)?.request ?? null;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private add(
    request: PendingBotApproval,
    resolveDecision: CreateBotApproval['resolveDecision'],
    onExpired: CreateBotApproval['onExpired'],
  ): void {
    const lifetime = Math.max(0, request.expiresAt - (this.services.now ?? Date.now)());
    const timer = setTimeout(() => this.expire(request.id), lifetime);
    this.entries.set(request.id, { request, resolveDecision, onExpired, timer });
    this.notify();
  }

  private consume(
    input: ChatCommandInput,
    inScope: (request: PendingBotApproval) => boolean,
  ): ChatCommandResult {
    const command = parseApprovalCommand(input.input);
    if (!command) return NOT_HANDLED;
    // Only the sender's own requests count: whoever has none hears what an empty chat hears,
    // so nobody learns that someone else's approval is waiting.
    const own = this.list()
      .reverse()
      .filter(
        (request) =>
          request.channelId === input.channelId &&
          request.chatId === input.chatId &&
          request.senderId === input.senderId &&
          inScope(request),
      );

    if (command.action === 'approve_all') {
      if (own.length === 0) return answered(NOTHING_WAITING_TEXT);
      const first = own.find(chatMayAllow);
      if (!first) return answered(OWNER_APPROVAL_TEXT, own[0]);
      const similar = own.filter(
        (request) =>
          chatMayAllow(request) &&
          request.descriptor.ruleKey === first.descriptor.ruleKey &&
          request.descriptor.risk === first.descriptor.risk,
      );
      for (const request of similar) {
        this.services.grants.grant(
          request.sessionId,
          request.senderId,
          request.descriptor.ruleKey,
          request.descriptor.risk,
        );
        this.resolve(request.id, 'allow');
      }
      return answered(APPROVED_SIMILAR_TEXT, first, 'allow_session');
    }

    const decision: BotApprovalDecision = command.action === 'approve' ? 'allow' : 'deny';
    let target: PendingBotApproval | undefined;
    if (command.code) {
      target = own.find((request) => request.code === command.code);
      if (!target) {
        const outcome = this.ended.get(endedKey({ ...input, code: command.code }));
        return answered(outcome ? alreadyAnsweredText(command.code, outcome) : unknownCodeText(command.code));
      }
    } else {
      if (own.length === 0) return answered(NOTHING_WAITING_TEXT);
      if (own.length > 1) return answered(severalWaitingText(own.map((request) => request.code)));
      target = own[0]!;
    }
    if (decision === 'allow' && !chatMayAllow(target)) return answered(OWNER_APPROVAL_TEXT, target);
    this.resolve(target.id, decision);
    return answered(decision === 'allow' ? APPROVED_TEXT : DENIED_TEXT, target, decision);
  }

  private expire(requestId: string): void {
    const entry = this.entries.get(requestId);
    if (!entry) return;
    this.finish(entry, 'deny', 'timed out');
    entry.onExpired?.(entry.request);
  }

  private finish(
    entry: Entry,
    decision: BotApprovalDecision,
    outcome: ApprovalOutcome = decision === 'deny' ? 'denied' : 'approved',
  ): void {
    clearTimeout(entry.timer);
    this.entries.delete(entry.request.id);
    this.ended.set(endedKey(entry.request), outcome);
    if (this.ended.size > ENDED_KEPT) this.ended.delete(this.ended.keys().next().value!);
    entry.resolveDecision(decision);
    this.notify();
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}
