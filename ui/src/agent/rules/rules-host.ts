// The turn rules as the agent loop asks for them around tool calls.
import type { TurnRulesHost } from '../loop/services';
import { evaluateTurnRules, shellMustReportChangedFiles } from './evaluate-rules';
import { readTurnRulesForTurn } from './rule-store';
import type { TurnRule } from './turn-rule';

/** A host that reads the rules anew for every question, so edits apply to the next call. */
export function createTurnRulesHost(
  loadRules: () => Promise<TurnRule[]> = readTurnRulesForTurn,
): TurnRulesHost {
  return {
    async evaluate(input) {
      return evaluateTurnRules(await loadRules(), input);
    },
    async shellMustReportChangedFiles(workspacePath) {
      return shellMustReportChangedFiles(await loadRules(), workspacePath);
    },
  };
}
