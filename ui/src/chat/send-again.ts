// After an answer that failed or was cut off, the prompt it answered can be sent again.
import type { AssistantTurnState, DisplayMessage } from '../agent';

/** The marker the turn appends to an answer that ended in an error. */
const ERROR_MARK = '**Error:** ';

const endedBadly = (answer: DisplayMessage) =>
  answer.fromDraft === true || answer.content.startsWith(ERROR_MARK) || answer.content.includes(`\n${ERROR_MARK}`);

/**
 * The prompt to offer again: the user's message before the last answer, once the turn is over and
 * that answer failed or was cut off; null otherwise.
 */
export function promptToSendAgain(
  messages: readonly DisplayMessage[],
  state: AssistantTurnState,
): string | null {
  const answer = messages.at(-1);
  if (state !== 'idle' || answer?.role !== 'assistant' || !endedBadly(answer)) return null;
  const prompt = messages.findLast((message) => message.role === 'user');
  return prompt && prompt.content.trim() !== '' ? prompt.content : null;
}
