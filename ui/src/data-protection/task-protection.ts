// Data Protection of an unattended task turn: its prompt redacted when the task asks for it, its
// tool outputs when the application's switch says so; a turn that cannot be checked never starts.
import { DATA_PROTECTION_NOT_SET_UP, type DataProtection } from './protection';
import { PROMPT_UNCHECKED_TEXT } from './send-protection';

export interface TaskTurnText {
  prompt: string;
  storedText: string;
}

export interface ProtectedTaskTurn extends TaskTurnText {
  userMetadata?: Record<string, unknown>;
  protectToolOutputs: boolean;
}

export async function protectTaskTurn(
  protection: Pick<DataProtection, 'preparePrompt' | 'isReady'>,
  turn: TaskTurnText & { protectPrompt: boolean; protectToolOutputs: boolean; keepOriginals: boolean },
): Promise<ProtectedTaskTurn> {
  const { prompt, storedText, protectToolOutputs } = turn;
  if (!turn.protectPrompt && !protectToolOutputs) return { prompt, storedText, protectToolOutputs };
  try {
    if (!turn.protectPrompt) {
      if (!(await protection.isReady())) throw new Error(DATA_PROTECTION_NOT_SET_UP);
      return { prompt, storedText, protectToolOutputs };
    }
    const prepared = await protection.preparePrompt({
      sourceText: prompt,
      modelText: prompt,
      storedText,
      keepOriginals: turn.keepOriginals,
    });
    return {
      prompt: prepared.modelInputContent,
      storedText: prepared.persistedUserContent,
      userMetadata: prepared.userMetadata,
      protectToolOutputs,
    };
  } catch (error) {
    throw new Error(PROMPT_UNCHECKED_TEXT, { cause: error });
  }
}
