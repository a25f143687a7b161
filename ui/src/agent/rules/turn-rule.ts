// The stored form of a turn rule and the reading that keeps only well-formed rules.
import { nowIso } from '../../data/time';

export const TURN_RULE_EVENTS = [
  'session_start',
  'user_prompt_submit',
  'pre_tool_use',
  'post_tool_use',
] as const;
export type TurnRuleEvent = (typeof TURN_RULE_EVENTS)[number];

export const TURN_RULE_SCOPES = ['personal', 'workspace', 'plugin'] as const;
export type TurnRuleScope = (typeof TURN_RULE_SCOPES)[number];

export type TurnRuleAction =
  | { type: 'add_guidance'; guidance: string }
  | { type: 'block_tool'; message: string }
  | { type: 'request_follow_up'; message: string }
  | { type: 'append_tool_result'; message: string }
  | { type: 'run_command'; command: string; cwd?: string; timeoutMs?: number };
export type TurnRuleActionType = TurnRuleAction['type'];

/** The actions each event allows. */
export const ACTIONS_BY_EVENT: Record<TurnRuleEvent, readonly TurnRuleActionType[]> = {
  session_start: ['add_guidance'],
  user_prompt_submit: ['add_guidance'],
  pre_tool_use: ['block_tool', 'run_command'],
  post_tool_use: ['request_follow_up', 'append_tool_result', 'run_command'],
};

export type TurnRuleMatcherKey =
  | 'textIncludes'
  | 'toolNames'
  | 'commandIncludes'
  | 'resultIncludes';
export type TurnRuleMatcher = Partial<Record<TurnRuleMatcherKey, string[]>>;

/** The matcher lists each event keeps. */
const MATCHER_KEYS_BY_EVENT: Record<TurnRuleEvent, readonly TurnRuleMatcherKey[]> = {
  session_start: ['textIncludes'],
  user_prompt_submit: ['textIncludes'],
  pre_tool_use: ['textIncludes', 'toolNames', 'commandIncludes'],
  post_tool_use: ['textIncludes', 'toolNames', 'commandIncludes', 'resultIncludes'],
};

export interface TurnRuleSource {
  kind: TurnRuleScope;
  label: string;
  pluginId?: string;
  pluginName?: string;
}

export interface TurnRule {
  id: string;
  name: string;
  description?: string;
  enabled: boolean;
  scope: TurnRuleScope;
  workspacePath: string | null;
  event: TurnRuleEvent;
  matcher?: TurnRuleMatcher;
  action: TurnRuleAction;
  createdAt: string;
  updatedAt: string;
  source?: TurnRuleSource;
}

type Fields = Record<string, unknown>;

function isFields(value: unknown): value is Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The trimmed text, or undefined when the value is not text or only blanks. */
function text(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed === '' ? undefined : trimmed;
}

function oneOf<T extends string>(choices: readonly T[], value: unknown): T | undefined {
  return choices.find((choice) => choice === value);
}

function scopeOf(value: unknown): TurnRuleScope {
  return oneOf(TURN_RULE_SCOPES, value) ?? 'personal';
}

function textList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.map(text).filter((entry): entry is string => entry !== undefined);
}

function readMatcher(value: unknown, event: TurnRuleEvent): TurnRuleMatcher | undefined {
  if (!isFields(value)) return undefined;
  const matcher: TurnRuleMatcher = {};
  for (const key of MATCHER_KEYS_BY_EVENT[event]) {
    const list = textList(value[key]);
    if (list.length > 0) matcher[key] = list;
  }
  return Object.keys(matcher).length > 0 ? matcher : undefined;
}

function readTimeout(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) && value >= 1
    ? Math.trunc(value)
    : undefined;
}

function readAction(value: unknown, event: TurnRuleEvent): TurnRuleAction | undefined {
  if (!isFields(value)) return undefined;
  const type = oneOf(ACTIONS_BY_EVENT[event], value.type);
  switch (type) {
    case 'add_guidance': {
      const guidance = text(value.guidance);
      return guidance === undefined ? undefined : { type, guidance };
    }
    case 'block_tool':
    case 'request_follow_up':
    case 'append_tool_result': {
      const message = text(value.message);
      return message === undefined ? undefined : { type, message };
    }
    case 'run_command': {
      const command = text(value.command);
      if (command === undefined) return undefined;
      const action: TurnRuleAction = { type, command };
      const cwd = text(value.cwd);
      const timeoutMs = readTimeout(value.timeoutMs);
      if (cwd !== undefined) action.cwd = cwd;
      if (timeoutMs !== undefined) action.timeoutMs = timeoutMs;
      return action;
    }
    default:
      return undefined;
  }
}

function readSource(value: unknown): TurnRuleSource | undefined {
  if (!isFields(value)) return undefined;
  const source: TurnRuleSource = {
    kind: scopeOf(value.kind),
    label: text(value.label) ?? 'Unknown source',
  };
  const pluginId = text(value.pluginId);
  const pluginName = text(value.pluginName);
  if (pluginId !== undefined) source.pluginId = pluginId;
  if (pluginName !== undefined) source.pluginName = pluginName;
  return source;
}

/** The rule a stored value describes, or null when it lacks a required part or fitting action. */
export function normalizeTurnRule(value: unknown, now: string = nowIso()): TurnRule | null {
  if (!isFields(value)) return null;
  const id = text(value.id);
  const name = text(value.name);
  const event = oneOf(TURN_RULE_EVENTS, value.event);
  if (id === undefined || name === undefined || event === undefined) return null;
  const action = readAction(value.action, event);
  if (!action) return null;
  const rule: TurnRule = {
    id,
    name,
    enabled: value.enabled !== false,
    scope: scopeOf(value.scope),
    workspacePath: text(value.workspacePath) ?? null,
    event,
    action,
    createdAt: text(value.createdAt) ?? now,
    updatedAt: text(value.updatedAt) ?? now,
  };
  const description = text(value.description);
  const matcher = readMatcher(value.matcher, event);
  const source = readSource(value.source);
  if (description !== undefined) rule.description = description;
  if (matcher) rule.matcher = matcher;
  if (source) rule.source = source;
  return rule;
}

/** The well-formed rules of a stored list, oldest first. */
export function normalizeTurnRules(value: unknown, now: string = nowIso()): TurnRule[] {
  if (!Array.isArray(value)) return [];
  return value
    .map((entry) => normalizeTurnRule(entry, now))
    .filter((rule): rule is TurnRule => rule !== null)
    .sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
}
