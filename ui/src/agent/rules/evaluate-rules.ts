// Which stored rules match one moment of a turn, and what they ask for.
import { TOOL, type ToolCall } from '../../tools';
import type { RuleCommand, TurnRuleEvaluation } from '../loop/services';
import type { TurnRule, TurnRuleEvent } from './turn-rule';

export interface TurnRulesEvaluationInput {
  event: TurnRuleEvent;
  conversationId?: string;
  sessionId?: string;
  workspacePath?: string | null;
  prompt?: string;
  toolCall?: ToolCall;
  toolResult?: { content: string; isError: boolean; changedFiles: readonly string[] };
}

export interface TurnRulesEvaluation extends TurnRuleEvaluation {
  guidance: { ruleId: string; ruleName: string; guidance: string }[];
}

const FILE_CHANGE_TOOLS: readonly string[] = [TOOL.write_file, TOOL.edit_file];

function includesAny(haystack: string, needles: readonly string[] | undefined): boolean {
  if (!needles) return true;
  const text = haystack.toLowerCase();
  return needles.some((needle) => text.includes(needle.toLowerCase()));
}

function namesFileChangeTool(toolNames: readonly string[]): boolean {
  return toolNames.some((name) => FILE_CHANGE_TOOLS.includes(name));
}

/** Whether the rule is on and applies to the workspace; a workspace rule needs its own path. */
function inScope(rule: TurnRule, workspacePath: string | null | undefined): boolean {
  if (!rule.enabled) return false;
  if (rule.scope !== 'workspace') return true;
  return (
    rule.workspacePath !== null &&
    typeof workspacePath === 'string' &&
    rule.workspacePath.toLowerCase() === workspacePath.toLowerCase()
  );
}

function matchesTool(toolNames: readonly string[] | undefined, input: TurnRulesEvaluationInput) {
  if (!toolNames) return true;
  const call = input.toolCall;
  if (!call) return false;
  if (toolNames.includes('*') || toolNames.includes(call.name)) return true;
  return (
    call.name === TOOL.shell &&
    (input.toolResult?.changedFiles.length ?? 0) > 0 &&
    namesFileChangeTool(toolNames)
  );
}

function ruleMatches(rule: TurnRule, input: TurnRulesEvaluationInput): boolean {
  if (rule.event !== input.event || !inScope(rule, input.workspacePath)) return false;
  const matcher = rule.matcher ?? {};
  const toolInput = input.toolCall ? JSON.stringify(input.toolCall.input) : '';
  const command = input.toolCall?.input.command;
  return (
    matchesTool(matcher.toolNames, input) &&
    includesAny(`${input.prompt ?? ''}\n${toolInput}`, matcher.textIncludes) &&
    includesAny(typeof command === 'string' ? command : '', matcher.commandIncludes) &&
    includesAny(input.toolResult?.content ?? '', matcher.resultIncludes)
  );
}

/** The matching rules in stored order and what their actions add up to. */
export function evaluateTurnRules(
  rules: readonly TurnRule[],
  input: TurnRulesEvaluationInput,
): TurnRulesEvaluation {
  const evaluation: TurnRulesEvaluation = {
    matchedRules: [],
    guidance: [],
    resultNotes: [],
    followUps: [],
    commands: [],
    block: null,
  };
  for (const rule of rules) {
    if (!ruleMatches(rule, input)) continue;
    const { action } = rule;
    const named = { ruleId: rule.id, ruleName: rule.name };
    evaluation.matchedRules.push({ id: rule.id, name: rule.name, actionType: action.type });
    switch (action.type) {
      case 'add_guidance':
        evaluation.guidance.push({ ...named, guidance: action.guidance });
        break;
      case 'append_tool_result':
        evaluation.resultNotes.push(action.message);
        break;
      case 'request_follow_up':
        evaluation.followUps.push({ ...named, message: action.message });
        break;
      case 'run_command': {
        const command: RuleCommand = { ...named, command: action.command };
        if (action.cwd !== undefined) command.cwd = action.cwd;
        if (action.timeoutMs !== undefined) command.timeoutMs = action.timeoutMs;
        evaluation.commands.push(command);
        break;
      }
      case 'block_tool':
        evaluation.block ??= { ...named, message: action.message };
        break;
    }
  }
  return evaluation;
}

/** Whether some enabled after-action rule of the workspace watches file writes or edits. */
export function shellMustReportChangedFiles(
  rules: readonly TurnRule[],
  workspacePath: string | null | undefined,
): boolean {
  return rules.some(
    (rule) =>
      rule.event === 'post_tool_use' &&
      inScope(rule, workspacePath) &&
      namesFileChangeTool(rule.matcher?.toolNames ?? []),
  );
}
