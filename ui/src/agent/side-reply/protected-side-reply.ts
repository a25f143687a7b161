// A side reply under a conversation's Data Protection: what the user wrote is redacted before
// the reply's model sees it, or nothing is sent.
import { type DataProtection, redactAll } from '../../data-protection';
import type { SessionTurnDeps } from '../session/turn-deps';
import { runEphemeralSideReply, type SideReplyRequest, type SideReplyResult } from './side-reply';

export interface SideReplyGuard {
  /** What the conversation protects. */
  choice(conversationId: string | null | undefined): Promise<{ prompts: boolean; toolOutputs: boolean }>;
  protection: Pick<DataProtection, 'isReady' | 'redactText'>;
}

/**
 * While prompts are protected, the question and every earlier exchange are redacted together: one
 * that cannot be checked stops the whole reply.
 */
export async function runProtectedSideReply(
  request: SideReplyRequest,
  guard: SideReplyGuard,
  deps: SessionTurnDeps,
): Promise<SideReplyResult> {
  const protects = await guard.choice(request.conversationId);
  const history = request.history ?? [];
  const texts = [request.question, ...history.map((entry) => entry.content)];
  const [question, ...earlier] = protects.prompts
    ? await redactAll(guard.protection, texts, request.signal)
    : texts;
  return runEphemeralSideReply(
    {
      ...request,
      question: question!,
      history: history.map((entry, index) => ({ ...entry, content: earlier[index]! })),
      dataProtectionToolOutputsEnabled: protects.toolOutputs,
    },
    deps,
  );
}
