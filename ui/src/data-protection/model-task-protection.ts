// Data Protection of the side texts sent to a model besides a turn (a side question, the goal
// judge's goal and answer): a text that cannot be checked is not sent.
import { DATA_PROTECTION_NOT_SET_UP, type DataProtection } from './protection';
import { PROMPT_UNCHECKED_TEXT } from './send-protection';

type Redactor = Pick<DataProtection, 'isReady' | 'redactText'>;

/** The texts redacted, in order; any failure stops with the unchecked-prompt text. */
export async function redactAll(
  protection: Redactor,
  texts: readonly string[],
  signal?: AbortSignal,
): Promise<string[]> {
  try {
    if (!(await protection.isReady())) throw new Error(DATA_PROTECTION_NOT_SET_UP);
    const redacted: string[] = [];
    for (const text of texts) redacted.push((await protection.redactText(text, signal)).redacted_text);
    return redacted;
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new Error(PROMPT_UNCHECKED_TEXT, { cause: error });
  }
}
