// The turn rules as the agent loop asks for them around tool calls.
import type { TurnRulesHost } from '../loop/services';
import { evaluateTurnRules, shellMustReportChangedFiles } from './evaluate-rules';
import { readTurnRulesForTurn } from './rule-store';
import type { TurnRule } from './turn-rule';

/** Calls checked but not finished whose rules are kept; refused calls never finish. */
const KEPT_CALL_READS = 64;

/**
 * A host that reads the rules anew for every call, so edits apply to the next call. The checks
 * after a call use the rules read for its checks before it.
 */
export function createTurnRulesHost(
  loadRules: () => Promise<TurnRule[]> = readTurnRulesForTurn,
): TurnRulesHost {
  const readBeforeCall = new Map<string, Promise<TurnRule[]>>();
  const rulesFor = (event: string, callId: string): Promise<TurnRule[]> => {
    if (event !== 'pre_tool_use') {
      const read = readBeforeCall.get(callId) ?? loadRules();
      readBeforeCall.delete(callId);
      return read;
    }
    const read = loadRules();
    readBeforeCall.set(callId, read);
    if (readBeforeCall.size > KEPT_CALL_READS)
      readBeforeCall.delete(readBeforeCall.keys().next().value!);
    return read;
  };
  return {
    async evaluate(input) {
      return evaluateTurnRules(await rulesFor(input.event, input.toolCall.id), input);
    },
    async shellMustReportChangedFiles(workspacePath) {
      return shellMustReportChangedFiles(await loadRules(), workspacePath);
    },
  };
}
