// The `contributes` object: every list, the common entry rules and each list's own fields.
import {
  CONTRIBUTION_LISTS,
  type Contribution,
  type ContributionListKey,
  type Contributions,
  emptyContributions,
  isUiList,
} from './contribution-lists';
import { IssueList, isObject, trimmedText } from './issues';
import { checkJsonSchema } from './json-schemas';
import { checkSettingsSchema } from './settings-schemas';
import { checkTheme } from './theme-tokens';
import type { ExtensionPermission } from './permissions';

const CONTRIBUTION_ID = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;

/** Fields a list's entries must carry, each as the alternative names that satisfy it. */
const REQUIRED_FIELDS: Partial<Record<ContributionListKey, string[][]>> = {
  rules: [['name', 'label', 'title'], ['event'], ['action']],
  playbooks: [['name']],
  tasks: [['name', 'label', 'title']],
  triggerProviders: [['name'], ['triggers']],
  commands: [['command'], ['label', 'title', 'name', 'slashName']],
  preSendHooks: [['command']],
  postMessageHooks: [['command']],
  chatContextProviders: [['command'], ['label']],
  themes: [['name'], ['tokens']],
  settings: [['title'], ['schema']],
  modelAssignments: [['label']],
  virtualModels: [['label'], ['command']],
  tools: [['name'], ['description'], ['command']],
  localModels: [['label'], ['runtime'], ['model']],
  agentHarnesses: [['command'], ['label']],
};

/** What a task template must bring besides its name: something to run or say. */
const TASK_BODY_FIELDS = [
  'prompt',
  'description',
  'message',
  'details',
  'steps',
  'checklist',
  'successCriteria',
  'contextInstructions',
  'agentInstructions',
  'watchInstructions',
  'command',
];

const RULE_ACTIONS: Record<string, string[]> = {
  session_start: ['add_guidance'],
  user_prompt_submit: ['add_guidance'],
  pre_tool_use: ['block_tool', 'run_command'],
  post_tool_use: ['request_follow_up', 'append_tool_result', 'run_command'],
};

const HOOK_MODES = ['observe', 'suggest', 'transform', 'block'];

const UI_ENUMS: Record<string, string[]> = {
  placement: ['message.before', 'message.after', 'composer.before', 'composer.after'],
  tone: ['success', 'warning', 'danger', 'info', 'default'],
  size: ['small', 'medium', 'wide', 'full'],
};

/** Fields whose value, when given, is one of a few words. */
const ENUM_FIELDS: Partial<Record<ContributionListKey, Record<string, string[]>>> = {
  playbooks: { scope: ['personal', 'workspace'] },
  tasks: {
    taskType: ['prompt', 'reminder', 'watcher', 'extension'],
    reminderMode: ['plain', 'source', 'agent'],
    cadence: ['daily', 'weekly', 'monthly'],
  },
  chatContextProviders: { mode: ['manual', 'automatic'] },
  localModels: { runtime: ['ollama', 'mlx'] },
};

function enumFields(key: ContributionListKey): Record<string, string[]> {
  return isUiList(key) ? UI_ENUMS : (ENUM_FIELDS[key] ?? {});
}

function present(entry: Record<string, unknown>, field: string): boolean {
  const value = entry[field];
  if (typeof value === 'string') return value.trim() !== '';
  if (Array.isArray(value)) return value.length > 0;
  return value !== undefined && value !== null;
}

interface ListContext {
  key: ContributionListKey;
  granted: ReadonlySet<ExtensionPermission>;
  issues: IssueList;
}

function checkEntryFields(entry: Contribution, path: string, { key, granted, issues }: ListContext): void {
  for (const names of REQUIRED_FIELDS[key] ?? []) {
    if (names.some((name) => present(entry, name))) continue;
    const field = names[0]!;
    const message =
      key === 'tools' && field === 'description'
        ? 'Tools need a description so the assistant knows when to use them.'
        : `Contribution field "${field}" is required.`;
    issues.error('contribution_field_missing', `${path}.${field}`, message);
  }
  for (const [field, allowed] of Object.entries(enumFields(key))) {
    if (entry[field] !== undefined && !allowed.includes(String(entry[field]))) {
      issues.error('contribution_field_invalid', `${path}.${field}`, `Contribution field "${field}" must be one of ${allowed.join(', ')}.`);
    }
  }
  if (key === 'rules') checkRuleAction(entry, path, issues);
  if (key === 'themes') checkTheme(entry, path, issues);
  if (key === 'settings' && entry.schema !== undefined) checkSettingsSchema(entry.schema, `${path}.schema`, issues);
  if (key === 'themes' && isObject(entry.settings) && entry.settings.schema !== undefined) {
    checkSettingsSchema(entry.settings.schema, `${path}.settings.schema`, issues);
  }
  if (key === 'triggerProviders') checkTriggers(entry, path, issues);
  if (key === 'tasks' && !TASK_BODY_FIELDS.some((field) => present(entry, field))) {
    issues.error('contribution_field_missing', `${path}.body`, 'Contribution field "body" is required.');
  }
  if (key === 'tasks' && entry.taskType === 'extension' && !present(entry, 'command')) {
    issues.error('contribution_field_missing', `${path}.command`, 'Contribution field "command" is required.');
  }
  if (key === 'preSendHooks' && entry.mode !== undefined) {
    if (!HOOK_MODES.includes(String(entry.mode))) {
      issues.error('contribution_field_invalid', `${path}.mode`, 'Hook mode must be observe, suggest, transform, or block.');
    } else if ((entry.mode === 'transform' || entry.mode === 'block') && !granted.has('messages.modify')) {
      issues.error('contribution_permission_missing', `${path}.mode`, permissionMessage('preSendHooks', 'messages.modify'));
    }
  }
  if (key === 'tools' && present(entry, 'overrides') && !granted.has('tools.override')) {
    issues.error('contribution_permission_missing', `${path}.overrides`, permissionMessage('tools', 'tools.override'));
  }
  if (isUiList(key) && entry.entry !== undefined && typeof entry.entry !== 'string') {
    issues.error('contribution_field_invalid', `${path}.entry`, 'UI item entries must be package paths.');
  }
}

function checkRuleAction(entry: Contribution, path: string, issues: IssueList): void {
  const event = String(entry.event ?? '');
  const allowed = RULE_ACTIONS[event];
  if (entry.event !== undefined && !allowed) {
    issues.error('rule_event_invalid', `${path}.event`, 'Rule event must be session_start, user_prompt_submit, pre_tool_use, or post_tool_use.');
    return;
  }
  const type = isObject(entry.action) ? String(entry.action.type ?? '') : '';
  if (allowed && entry.action !== undefined && !allowed.includes(type)) {
    issues.error(
      'rule_action_event_invalid',
      `${path}.action.type`,
      `Action "${type}" is not supported for event "${event}".`,
    );
  }
}

function checkTriggers(entry: Contribution, path: string, issues: IssueList): void {
  if (!Array.isArray(entry.triggers)) return;
  const ids = new Set<string>();
  entry.triggers.forEach((trigger: unknown, index) => {
    const triggerPath = `${path}.triggers[${index}]`;
    if (!isObject(trigger)) {
      issues.error('contribution_entry_invalid', triggerPath, 'Contributions must be JSON objects.');
      return;
    }
    const id = trimmedText(trigger.id) ?? '';
    if (ids.has(id)) issues.error('contribution_id_duplicate', `${triggerPath}.id`, `Trigger ID "${id}" is already used in this provider.`);
    ids.add(id);
    checkJsonSchema(trigger.configSchema, `${triggerPath}.configSchema`, issues);
    checkJsonSchema(trigger.eventSchema, `${triggerPath}.eventSchema`, issues);
  });
}

function permissionMessage(key: string, permission: string): string {
  return `Contribution "${key}" requires permission "${permission}".`;
}

/** Reads `contributes`; ids must be unique across all lists. */
export function readContributions(
  value: unknown,
  granted: ReadonlySet<ExtensionPermission>,
  issues: IssueList,
): Contributions {
  const contributions = emptyContributions();
  if (value === undefined) return contributions;
  if (!isObject(value)) {
    issues.error('contributions_invalid', 'contributes', 'Extension contributions must be an object.');
    return contributions;
  }
  const known = new Set<string>(CONTRIBUTION_LISTS.map(([key]) => key));
  for (const key of Object.keys(value)) {
    if (!known.has(key)) {
      issues.warn('contribution_unknown', `contributes.${key}`, `Unknown contribution type "${key}" will be ignored.`);
    }
  }
  const seen = new Map<string, string>();
  for (const [key, permission] of CONTRIBUTION_LISTS) {
    const list = value[key];
    if (list === undefined) continue;
    const listPath = `contributes.${key}`;
    if (!Array.isArray(list)) {
      issues.error('contribution_list_invalid', listPath, `Contribution "${key}" must be a list.`);
      continue;
    }
    if (list.length > 0 && permission !== null && !granted.has(permission)) {
      issues.error('contribution_permission_missing', listPath, permissionMessage(key, permission));
    }
    list.forEach((entry: unknown, index) => {
      const path = `${listPath}[${index}]`;
      if (!isObject(entry)) {
        issues.error('contribution_entry_invalid', path, 'Contributions must be JSON objects.');
        return;
      }
      const id = trimmedText(entry.id);
      if (id === undefined || !CONTRIBUTION_ID.test(id)) {
        issues.error(
          'contribution_id_invalid',
          `${path}.id`,
          'Contribution IDs may only contain letters, numbers, underscores, and hyphens.',
        );
        return;
      }
      const earlier = seen.get(id);
      if (earlier !== undefined) {
        issues.error('contribution_id_duplicate', `${path}.id`, `Contribution ID "${id}" is already used at ${earlier}.`);
        return;
      }
      seen.set(id, path);
      const contribution: Contribution = { ...entry, id };
      checkEntryFields(contribution, path, { key, granted, issues });
      contributions[key].push(contribution);
    });
  }
  return contributions;
}
