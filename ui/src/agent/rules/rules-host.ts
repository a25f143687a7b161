// The turn rules as the agent loop asks for them around tool calls.
import { type KeptReads, readKept } from '../../data/kept-reads';
import { settingTable } from '../../data/sql-session';
import type { TurnRulesHost } from '../loop/services';
import { evaluateTurnRules, shellMustReportChangedFiles } from './evaluate-rules';
import { readTurnRulesForTurn, TURN_RULES_SETTING_KEY } from './rule-store';
import type { TurnRule } from './turn-rule';

/** Calls checked but not finished whose rules are kept; refused calls never finish. */
const KEPT_CALL_READS = 64;

/**
 * A host that reads the rules anew for every call, so edits apply to the next call; a turn that
 * keeps its reads reads them once, and again after the window stored a setting. The checks after
 * a call use the rules read for its checks before it.
 */
export function createTurnRulesHost(
  loadRules: () => Promise<TurnRule[]> = readTurnRulesForTurn,
): TurnRulesHost {
  const readBeforeCall = new Map<string, Promise<TurnRule[]>>();
  const load = (reads: KeptReads | undefined) =>
    readKept(reads, 'turn-rules', [settingTable(TURN_RULES_SETTING_KEY)], loadRules);
  const rulesFor = (event: string, callId: string, reads?: KeptReads): Promise<TurnRule[]> => {
    if (event !== 'pre_tool_use') {
      const read = readBeforeCall.get(callId) ?? load(reads);
      readBeforeCall.delete(callId);
      return read;
    }
    const read = load(reads);
    readBeforeCall.set(callId, read);
    if (readBeforeCall.size > KEPT_CALL_READS)
      readBeforeCall.delete(readBeforeCall.keys().next().value!);
    return read;
  };
  return {
    async evaluate(input) {
      return evaluateTurnRules(await rulesFor(input.event, input.toolCall.id, input.reads), input);
    },
    async shellMustReportChangedFiles(workspacePath, reads) {
      return shellMustReportChangedFiles(await load(reads), workspacePath);
    },
  };
}
