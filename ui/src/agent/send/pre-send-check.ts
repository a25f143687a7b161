// The extensions' pre-send hooks run first in a message's preparation: a decision stops the send
// and shows the hook's title and message; a failed check lets the message go on.
import type { PreparationOutcome } from '../assistant/assistant-types';
import type { Preparation } from '../../data-protection';
import type { PreSendCheck, PreSendInput } from './send-contributions';

export function withPreSendCheck(
  check: PreSendCheck,
  input: Omit<PreSendInput, 'text' | 'originalText'>,
  content: string,
  inner: Preparation | undefined,
): Preparation {
  return async (signal): Promise<PreparationOutcome> => {
    const decision = await check({ ...input, text: content, originalText: content }).catch((error: unknown) => {
      console.warn('[send] pre-send hooks failed; sending without them', error);
      return null;
    });
    if (decision) return { kind: 'cancelled', title: decision.title, content: decision.message };
    return inner ? inner(signal) : { kind: 'prepared', message: {} };
  };
}
