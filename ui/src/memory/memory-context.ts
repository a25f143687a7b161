// What a conversation's memory holds for its next turn: the working brief, its prompt text and
// the packs mounted on the conversation's owners.
import { getConversation } from '../data/conversations';
import { loadAttachedMemoryPacks, turnMemoryOwners, type AttachedMemoryPack, type MemoryOwner } from './attached-packs';
import { renderWorkingBriefPrompt } from './brief-prompt';
import { readConversationBrief, type WorkingBrief } from './working-briefs';

export interface ConversationMemoryContext {
  workingBrief: WorkingBrief | null;
  attachedPacks: AttachedMemoryPack[];
  /** The "Working Brief" section; null when the brief shows nothing. */
  workingBriefPrompt: string | null;
}

export async function loadConversationMemoryContext(
  conversationId: string,
  additionalOwners: readonly MemoryOwner[] = [],
): Promise<ConversationMemoryContext> {
  const conversation = await getConversation(conversationId);
  if (!conversation) throw new Error(`Conversation ${conversationId} not found.`);
  const workingBrief = await readConversationBrief(conversationId);
  const owners = await turnMemoryOwners(conversation, conversation.workingStyle, additionalOwners);
  const prompt = workingBrief ? renderWorkingBriefPrompt(workingBrief.state) : '';
  return {
    workingBrief,
    attachedPacks: await loadAttachedMemoryPacks(owners),
    workingBriefPrompt: prompt === '' ? null : prompt,
  };
}
