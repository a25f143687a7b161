// A phone's agent turn: run through the agent processor with a remote handle whose updates are
// folded into the turn mirror and forwarded to the phone, text in batches, long answers shortened.
import type { ClarificationRequest } from '../agent';
import type { BotPrompt, RemoteUpdate } from '../agents';
import { errorMessage } from '../lib/backend';
import { shortenAnswer, type RemoteReply } from '../remote-envelopes/envelope';
import type { RemoteTurnMirror } from './turn-mirror';

export const DELTA_FLUSH_MS = 75;

export type PushKind = 'completed' | 'failed' | 'approval' | 'clarification';

export interface PushNotice {
  key: string;
  kind: PushKind;
  deviceId: string;
  conversationId: string | null;
  /** The answer, error, approval title or question set title the body is made of. */
  detail: string | null;
}

/** The questions phones were asked and have not answered yet. */
export class RemoteClarifications {
  private readonly waiting = new Map<
    string,
    { deviceId: string; settle: (answer: unknown) => void }
  >();

  ask(deviceId: string, request: ClarificationRequest, signal?: AbortSignal): Promise<unknown> {
    return new Promise((resolve) => {
      const settle = (answer: unknown) => {
        this.waiting.delete(request.id);
        signal?.removeEventListener('abort', onAbort);
        resolve(answer);
      };
      const onAbort = () => settle(null);
      this.waiting.set(request.id, { deviceId, settle });
      signal?.addEventListener('abort', onAbort, { once: true });
    });
  }

  /** False when that device has no such question waiting. */
  submit(deviceId: string, requestId: string, answers: unknown, finalComment: unknown): boolean {
    const waiting = this.waiting.get(requestId);
    if (!waiting || waiting.deviceId !== deviceId) return false;
    waiting.settle({ requestId, answers, finalComment });
    return true;
  }

  clear(): void {
    for (const waiting of [...this.waiting.values()]) waiting.settle(null);
  }
}

export interface RemoteTurnDeps {
  processBotPrompt(prompt: BotPrompt): Promise<void>;
  mirror: RemoteTurnMirror;
  clarifications: RemoteClarifications;
  reply(reply: RemoteReply): void;
  notify(notice: PushNotice): void;
  log?: { warn(message: string, error?: unknown): void };
}

export interface RemoteTurnRequest {
  requestId: string;
  deviceId: string;
  botId: string;
  conversationId: string | null;
  /** The prompt without its `remote` handle and origin, which the turn fills in. */
  prompt: Omit<BotPrompt, 'remote' | 'origin'>;
}

/** Starts the turn and settles when it ended; every outcome has reached the phone by then. */
export async function runRemoteTurn(deps: RemoteTurnDeps, turn: RemoteTurnRequest): Promise<void> {
  const { requestId, deviceId } = turn;
  const mirrorKey = { requestId, deviceId, botId: turn.botId, conversationId: turn.conversationId };
  let conversationId = turn.conversationId;
  const pending = new Map<string, string>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let ended = false;

  const forward = (update: RemoteUpdate) =>
    deps.reply({
      type: update.type,
      requestId: update.requestId ?? requestId,
      deviceId,
      payload: update.payload,
    });
  const flush = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    for (const [type, delta] of pending) forward({ type, payload: { delta } });
    pending.clear();
  };
  const notify = (kind: PushKind, key: string, detail: unknown) =>
    deps.notify({
      key: `${key}:${requestId}`,
      kind,
      deviceId,
      conversationId,
      detail: typeof detail === 'string' ? detail : null,
    });

  const send = (update: RemoteUpdate) => {
    if (ended) return;
    deps.mirror.applyRemoteBotTurnEvent(mirrorKey, update);
    const { payload } = update;
    if (typeof payload.conversationId === 'string') conversationId = payload.conversationId;
    if (update.type === 'turn.text_delta' || update.type === 'turn.reasoning_delta') {
      pending.set(update.type, (pending.get(update.type) ?? '') + String(payload.delta ?? ''));
      timer ??= setTimeout(flush, DELTA_FLUSH_MS);
      return;
    }
    flush();
    if (update.type === 'turn.complete') {
      forward({ ...update, payload: { ...payload, content: shortenAnswer(String(payload.content ?? '')) } });
      notify('completed', 'turn', payload.content);
      return;
    }
    forward(update);
    if (update.type === 'permission.request') {
      const descriptor = payload.descriptor as { title?: unknown } | undefined;
      notify('approval', 'approval', descriptor?.title);
    } else if (update.type === 'clarification.request') {
      notify('clarification', 'clarification', (payload.request as { title?: unknown } | undefined)?.title);
    } else if (update.type === 'turn.error' && payload.cancelled !== true) {
      notify('failed', 'turn', payload.message);
    }
  };

  deps.mirror.beginRemoteBotTurn(requestId, deviceId, turn.botId, turn.conversationId);
  forward({ type: 'turn.status', payload: { status: 'accepted' } });
  let reported = false;
  try {
    await deps.processBotPrompt({
      ...turn.prompt,
      origin: 'remote',
      remote: {
        requestId,
        mobileDeviceId: deviceId,
        send(update) {
          if (update.type === 'turn.error' || update.type === 'turn.complete') reported = true;
          send(update);
        },
        holdAbort: (controller) => deps.mirror.registerAbort(requestId, controller),
        askClarification: (request, signal) => deps.clarifications.ask(deviceId, request, signal),
        permissionAnswered: (permissionRequestId) =>
          deps.mirror.clearRemoteBotTurnPermission(deviceId, permissionRequestId),
      },
    });
  } catch (error) {
    deps.log?.warn('[remote] agent turn failed', error);
    if (!reported) send({ type: 'turn.error', payload: { message: errorMessage(error) } });
  } finally {
    flush();
    ended = true;
  }
}

/** What a phone that asks again for its turn gets, in order; null when it is unknown to it. */
export function recoveredTurn(mirror: RemoteTurnMirror, requestId: string, deviceId: string): RemoteReply[] | null {
  const turn = mirror.getRemoteBotTurn(requestId, deviceId);
  if (!turn) return null;
  const replies: RemoteReply[] = [];
  const reply = (type: string, payload: unknown, id = requestId) =>
    replies.push({ type, requestId: id, deviceId, payload });
  if (turn.userMessagePayload) reply('turn.user_message', turn.userMessagePayload);
  reply('turn.snapshot', {
    requestId,
    status: turn.status,
    activity: turn.activity,
    content: shortenAnswer(turn.content),
    conversationId: turn.conversationId,
    userMessageId: turn.userMessageId,
    assistantMessageId: turn.assistantMessageId,
    errorMessage: turn.errorMessage,
    ...(turn.sources.length > 0 ? { sources: turn.sources } : {}),
    planTasks: turn.planTasks,
    clarification: turn.pendingClarification,
  });
  const permission = turn.pendingPermissionPayload;
  if (turn.status === 'awaiting_permission' && permission) {
    reply('permission.request', permission, typeof permission.requestId === 'string' ? permission.requestId : requestId);
  }
  if (turn.status === 'awaiting_clarification' && turn.pendingClarification) {
    reply('clarification.request', { request: turn.pendingClarification });
  }
  return replies;
}
