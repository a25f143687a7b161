// The goal judge under Data Protection: a goal that cannot be checked is not judged.
import { type DataProtection, redactAll } from '../../data-protection';
import type { JudgeGoal } from './judge';

type Redactor = Pick<DataProtection, 'isReady' | 'redactText'>;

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
