// What the rule editor edits, the action categories and templates, and the rule a draft saves as.
import { createId } from '../../data/ids';
import { nowIso } from '../../data/time';
import { TOOL } from '../../tools';
import {
  ACTIONS_BY_EVENT,
  type TurnRule,
  type TurnRuleActionType,
  type TurnRuleEvent,
} from './turn-rule';

export type RuleCategory =
  | 'all'
  | 'commands'
  | 'file_changes'
  | 'file_reads'
  | 'web'
  | 'history'
  | 'helpers'
  | 'task_list'
  | 'custom';

/** The action categories with the tool names each stands for; "custom" takes the typed list. */
export const RULE_CATEGORIES: readonly {
  id: RuleCategory;
  label: string;
  toolNames: string[];
}[] = [
  { id: 'all', label: 'All actions', toolNames: [] },
  { id: 'commands', label: 'Commands', toolNames: [TOOL.shell] },
  { id: 'file_changes', label: 'File changes', toolNames: [TOOL.write_file, TOOL.edit_file] },
  { id: 'file_reads', label: 'File reads and searches', toolNames: [TOOL.read_file, TOOL.glob, TOOL.grep] },
  { id: 'web', label: 'Web actions', toolNames: [TOOL.web_fetch, TOOL.web_search] },
  { id: 'history', label: 'Chat history', toolNames: [TOOL.history_search, TOOL.history_fetch] },
  { id: 'helpers', label: 'Helper agents', toolNames: [TOOL.spawn_subagent] },
  { id: 'task_list', label: 'Task list', toolNames: [TOOL.todo_write] },
  { id: 'custom', label: 'Specific action names', toolNames: [] },
];

export interface RuleDraft {
  /** The stored rule being edited; absent for a new one. */
  original?: TurnRule;
  name: string;
  description: string;
  enabled: boolean;
  event: TurnRuleEvent;
  actionType: TurnRuleActionType;
  guidance: string;
  message: string;
  command: string;
  cwd: string;
  timeoutMs: string;
  textIncludes: string;
  category: RuleCategory;
  toolNames: string;
  commandIncludes: string;
  resultIncludes: string;
}

const sameNames = (a: readonly string[], b: readonly string[]) => {
  const lower = (names: readonly string[]) => names.map((name) => name.toLowerCase()).sort();
  return JSON.stringify(lower(a)) === JSON.stringify(lower(b));
};

/** The category whose tool list equals the names in any order and case, else "custom". */
export function categoryOf(toolNames: readonly string[] | undefined): RuleCategory {
  if (!toolNames || toolNames.length === 0) return 'all';
  const found = RULE_CATEGORIES.find(
    (category) =>
      category.id !== 'all' &&
      category.id !== 'custom' &&
      sameNames(category.toolNames, toolNames),
  );
  return found?.id ?? 'custom';
}

const joined = (list: readonly string[] | undefined) => (list ?? []).join(', ');

function splitList(text: string): string[] {
  return text
    .split(',')
    .map((entry) => entry.trim())
    .filter((entry) => entry !== '');
}

export function emptyRuleDraft(): RuleDraft {
  return {
    name: '',
    description: '',
    enabled: true,
    event: 'pre_tool_use',
    actionType: 'block_tool',
    guidance: '',
    message: '',
    command: '',
    cwd: '',
    timeoutMs: '',
    textIncludes: '',
    category: 'all',
    toolNames: '',
    commandIncludes: '',
    resultIncludes: '',
  };
}

export function draftFromRule(rule: TurnRule): RuleDraft {
  const { action, matcher } = rule;
  const category = categoryOf(matcher?.toolNames);
  return {
    original: rule,
    name: rule.name,
    description: rule.description ?? '',
    enabled: rule.enabled,
    event: rule.event,
    actionType: action.type,
    guidance: action.type === 'add_guidance' ? action.guidance : '',
    message: 'message' in action ? action.message : '',
    command: action.type === 'run_command' ? action.command : '',
    cwd: action.type === 'run_command' ? (action.cwd ?? '') : '',
    timeoutMs: action.type === 'run_command' ? String(action.timeoutMs ?? '') : '',
    textIncludes: joined(matcher?.textIncludes),
    category,
    toolNames: category === 'custom' ? joined(matcher?.toolNames) : '',
    commandIncludes: joined(matcher?.commandIncludes),
    resultIncludes: joined(matcher?.resultIncludes),
  };
}

/** The draft on another event; an action the event does not allow becomes its first one. */
export function changeDraftEvent(draft: RuleDraft, event: TurnRuleEvent): RuleDraft {
  const allowed = ACTIONS_BY_EVENT[event];
  const actionType = allowed.includes(draft.actionType) ? draft.actionType : allowed[0]!;
  return { ...draft, event, actionType };
}

export const RULE_TEMPLATES: readonly { label: string; draft: Partial<RuleDraft> }[] = [
  {
    label: 'Add context reminder',
    draft: {
      event: 'user_prompt_submit',
      actionType: 'add_guidance',
      textIncludes: 'release',
      guidance: 'Check the release notes and version numbers before answering.',
    },
  },
  {
    label: 'Stop risky commands',
    draft: {
      event: 'pre_tool_use',
      actionType: 'block_tool',
      category: 'commands',
      commandIncludes: 'git push',
      message: 'Ask me before pushing changes.',
    },
  },
  {
    label: 'Nudge after edits',
    draft: {
      event: 'post_tool_use',
      actionType: 'request_follow_up',
      category: 'file_changes',
      message: 'Review the changed files and run the smallest useful check.',
    },
  },
  {
    label: 'Run a check',
    draft: {
      event: 'post_tool_use',
      actionType: 'run_command',
      category: 'file_changes',
      command: 'npm test',
    },
  },
];

export function templateDraft(label: string): RuleDraft {
  const template = RULE_TEMPLATES.find((entry) => entry.label === label);
  return { ...emptyRuleDraft(), name: label, ...template?.draft };
}

function draftToolNames(draft: RuleDraft): string[] {
  if (draft.category === 'custom') return splitList(draft.toolNames);
  return RULE_CATEGORIES.find((category) => category.id === draft.category)?.toolNames ?? [];
}

function draftAction(draft: RuleDraft): Record<string, unknown> {
  switch (draft.actionType) {
    case 'add_guidance':
      return { type: draft.actionType, guidance: draft.guidance };
    case 'run_command':
      return {
        type: draft.actionType,
        command: draft.command,
        cwd: draft.cwd,
        timeoutMs: draft.timeoutMs.trim() === '' ? undefined : Number(draft.timeoutMs),
      };
    default:
      return { type: draft.actionType, message: draft.message };
  }
}

/**
 * The personal rule a draft describes, to be checked by saving; lists the event cannot use are
 * dropped there. An edited rule keeps its id, creation time and a personal source.
 */
export function draftToRule(draft: RuleDraft, now: string = nowIso()): TurnRule {
  const { original } = draft;
  return {
    id: original?.id ?? createId(),
    name: draft.name,
    description: draft.description,
    enabled: draft.enabled,
    scope: 'personal',
    workspacePath: null,
    event: draft.event,
    matcher: {
      textIncludes: splitList(draft.textIncludes),
      toolNames: draftToolNames(draft),
      commandIncludes: splitList(draft.commandIncludes),
      resultIncludes: splitList(draft.resultIncludes),
    },
    action: draftAction(draft) as TurnRule['action'],
    createdAt: original?.createdAt ?? now,
    updatedAt: now,
    source:
      original?.source?.kind === 'personal'
        ? original.source
        : { kind: 'personal', label: 'Personal' },
  };
}
