// Saving the agent dialog's draft through the store.
import { agentInputOf, type AgentDraft } from './agent-draft';
import { type CreateBotInput, useAgentsStore } from './agents-store';
import type { BotRecord } from './bot-types';
import { checkedBindingInput } from './channel-binding';

export interface SavedAgent {
  record: BotRecord;
  name: string;
}

/** Creates the agent, or saves the changes of `editing`; throws the refusal. */
export async function saveAgentDraft(
  draft: AgentDraft,
  editing: BotRecord | null,
  beforeSave?: (input: CreateBotInput) => void,
): Promise<SavedAgent> {
  const input = checkedBindingInput(agentInputOf(draft));
  beforeSave?.(input);
  const store = useAgentsStore.getState();
  const record = editing
    ? await store.updateBotConfig(editing.id, input)
    : await store.createBot(input);
  return { record, name: input.name ?? '' };
}
