// Data Protection of the side texts sent to a model besides a turn: a side question and the
// goal judge's goal and answer. A text that cannot be checked is not sent.
import type { JudgeGoal } from '../agent/goal/judge';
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

/**
 * The judge with the goal and the answer redacted first when `protects` says so for the
 * conversation; a goal that cannot be checked is not judged.
 */
export function protectedJudge(
  judge: JudgeGoal,
  protection: Redactor,
  protects: (conversationId: string | undefined) => Promise<boolean>,
): JudgeGoal {
  return async (input) => {
    if (!(await protects(input.conversationId))) return judge(input);
    let goal: string;
    let answer: string;
    try {
      [goal, answer] = (await redactAll(protection, [input.goal, input.answer], input.signal)) as [
        string,
        string,
      ];
    } catch (error) {
      return { verdict: 'skipped', reason: (error as Error).message };
    }
    return judge({ ...input, goal, answer });
  };
}
