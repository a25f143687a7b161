// Chat approvals outlive the app: each one waiting in a chat is kept in the settings table with the
// prompt whose turn it holds up, until it is answered. The turn itself ends with the app, so after
// a restart the request waits again, and an allowing answer runs its prompt once more with that
// one call allowed ahead.
import { deleteSetting, getSetting, listSettingKeys, setSetting } from '../../data/settings';
import { isJsonRecord } from '../../lib/json-record';
import type { PendingApprovalMirror, SessionTaskLists } from '../../tools';
import type { BotPrompt } from '../processor/types';
import { TIMED_OUT_TEXT } from './approval-texts';
import { type ApprovalAnswerServices, mirrorOf } from './bot-permission';
import type { KeptApproval, KeptApprovalStore } from './kept-approval-store';
import type { BotApprovalDecision, BotApprovalRegistry } from './registry';

export type { KeptApproval, KeptApprovalStore };

const KEY_PREFIX = 'kept_chat_approval:';

function isKeptApproval(value: unknown): value is KeptApproval {
  if (!isJsonRecord(value) || typeof value.prompt !== 'string') return false;
  const request = value.request;
  return (
    isJsonRecord(request) &&
    ['id', 'code', 'sessionId', 'botId', 'senderId', 'senderName', 'channelId', 'chatId'].every(
      (field) => typeof request[field] === 'string',
    ) &&
    typeof request.expiresAt === 'number' &&
    isJsonRecord(request.descriptor) &&
    isJsonRecord(request.toolCall)
  );
}

export const settingsKeptApprovals: KeptApprovalStore = {
  keep: (kept) => setSetting(`${KEY_PREFIX}${kept.request.id}`, kept),
  forget: (requestId) => deleteSetting(`${KEY_PREFIX}${requestId}`),
  async list() {
    const kept: KeptApproval[] = [];
    for (const key of await listSettingKeys(KEY_PREFIX)) {
      const value = await getSetting(key);
      if (isKeptApproval(value)) kept.push(value);
    }
    return kept;
  },
};

export interface ResumeServices extends ApprovalAnswerServices {
  registry: BotApprovalRegistry;
  kept: KeptApprovalStore;
  mirror: Pick<PendingApprovalMirror, 'upsert' | 'remove'>;
  tasks: Pick<SessionTaskLists, 'markApprovalDecision'>;
  /** Runs a chat prompt of an agent to its end. */
  rerun(prompt: BotPrompt): Promise<void>;
  now?(): number;
}

/** Puts the approvals an earlier run left waiting back into the registry. */
export async function resumeKeptApprovals(services: ResumeServices): Promise<void> {
  const quietly = (work: () => Promise<unknown>) => work().catch(() => undefined);
  const now = (services.now ?? Date.now)();

  const timedOut = async ({ request }: KeptApproval) => {
    await quietly(() => services.kept.forget(request.id));
    await quietly(async () => {
      if (request.conversationId) await services.storeAnswer(request.conversationId, TIMED_OUT_TEXT);
      await services.queueText({
        channelId: request.channelId,
        chatId: request.chatId,
        text: TIMED_OUT_TEXT,
        contextConversationId: request.conversationId,
      });
    });
  };

  const answered = async ({ request, prompt }: KeptApproval, decision: BotApprovalDecision) => {
    await quietly(() => services.kept.forget(request.id));
    await quietly(() => services.mirror.remove(request.id));
    await quietly(() => services.tasks.markApprovalDecision(request.sessionId, decision));
    if (decision === 'deny') return;
    const withdraw = services.registry.allowOneCall({
      sessionId: request.sessionId,
      senderId: request.senderId,
      ruleKey: request.descriptor.ruleKey,
      risk: request.descriptor.risk,
    });
    try {
      await services.rerun({
        botId: request.botId,
        prompt,
        sender: request.senderId,
        senderName: request.senderName,
        channelId: request.channelId,
        chatId: request.chatId,
        conversationId: request.conversationId,
        origin: 'channel',
      });
    } catch (error) {
      services.log.warn('[bot-processor] failed to run an approved prompt again', error);
    } finally {
      withdraw();
    }
  };

  for (const kept of await services.kept.list()) {
    if (services.registry.getById(kept.request.id)) continue;
    if (kept.request.expiresAt <= now) {
      await timedOut(kept);
      continue;
    }
    services.registry.restore(
      kept.request,
      (decision) => void answered(kept, decision),
      () => void timedOut(kept),
    );
    await quietly(() => services.mirror.upsert(mirrorOf(kept.request)));
  }
}
