// Task payloads, normalised on every read and write.
import { asObject, jsonSafe, text, textOrNull } from './json-values';
import type {
  ExtensionPayload,
  PlaybookPayload,
  PromptPayload,
  ReminderMode,
  ReminderPayload,
  TaskPayload,
  WatcherPayload,
} from './task-types';

const onlyTrue = (value: unknown) => value === true;
const unlessFalse = (value: unknown) => value !== false;

function promptPayload(raw: Record<string, unknown>): PromptPayload {
  return {
    taskType: 'prompt',
    prompt: text(raw.prompt),
    workspacePath: textOrNull(raw.workspacePath),
    dataProtectionEnabled: onlyTrue(raw.dataProtectionEnabled),
    providerId: text(raw.providerId),
    model: text(raw.model),
    allowShellAccess: onlyTrue(raw.allowShellAccess),
    allowWebAccess: unlessFalse(raw.allowWebAccess),
    allowWebSearch: unlessFalse(raw.allowWebSearch),
  };
}

function reminderMode(raw: Record<string, unknown>): ReminderMode {
  const given = raw.reminderMode;
  if (given === 'plain' || given === 'source' || given === 'agent') return given;
  if (text(raw.agentInstructions)) return 'agent';
  if (text(raw.contextSourceServerId) && text(raw.contextSourceToolName)) return 'source';
  return 'plain';
}

function reminderPayload(raw: Record<string, unknown>): ReminderPayload {
  const mode = reminderMode(raw);
  const plain = mode === 'plain';
  const agent = mode === 'agent';
  return {
    taskType: 'reminder',
    reminderMode: mode,
    message: text(raw.message),
    details: text(raw.details),
    workspacePath: plain ? null : textOrNull(raw.workspacePath),
    dataProtectionEnabled: !plain && onlyTrue(raw.dataProtectionEnabled),
    contextSourceServerId: text(raw.contextSourceServerId),
    contextSourceToolName: text(raw.contextSourceToolName),
    contextSourceArguments: asObject(raw.contextSourceArguments),
    contextInstructions: mode === 'source' ? text(raw.contextInstructions) : '',
    agentInstructions: agent ? text(raw.agentInstructions) : '',
    providerId: plain ? '' : text(raw.providerId),
    model: plain ? '' : text(raw.model),
    allowShellAccess: agent && onlyTrue(raw.allowShellAccess),
    allowWebAccess: agent && unlessFalse(raw.allowWebAccess),
    allowWebSearch: agent && unlessFalse(raw.allowWebSearch),
  };
}

function watcherPayload(raw: Record<string, unknown>): WatcherPayload {
  return {
    taskType: 'watcher',
    workspacePath: textOrNull(raw.workspacePath),
    dataProtectionEnabled: onlyTrue(raw.dataProtectionEnabled),
    sourceServerId: text(raw.sourceServerId),
    sourceToolName: text(raw.sourceToolName),
    sourceArguments: asObject(raw.sourceArguments),
    watchInstructions: text(raw.watchInstructions),
    providerId: text(raw.providerId),
    model: text(raw.model),
  };
}

function extensionPayload(raw: Record<string, unknown>): ExtensionPayload {
  return {
    taskType: 'extension',
    workspacePath: textOrNull(raw.workspacePath),
    dataProtectionEnabled: false,
    extensionId: text(raw.extensionId),
    extensionName: text(raw.extensionName),
    command: text(raw.command),
    commandTitle: text(raw.commandTitle),
    arguments: jsonSafe(raw.arguments),
  };
}

/** The task payload of a prompt job, by its `taskType`. */
export function normalizeTaskPayload(value: unknown): TaskPayload {
  const raw = asObject(value);
  switch (raw.taskType) {
    case 'reminder':
      return reminderPayload(raw);
    case 'watcher':
      return watcherPayload(raw);
    case 'extension':
      return extensionPayload(raw);
    default:
      return promptPayload(raw);
  }
}

export function normalizePlaybookPayload(value: unknown): PlaybookPayload {
  const raw = asObject(value);
  const inputValues: Record<string, string> = {};
  for (const [key, item] of Object.entries(asObject(raw.inputValues))) {
    if (typeof item === 'string' && item.trim()) inputValues[key] = item.trim();
  }
  return {
    playbookId: text(raw.playbookId),
    runKind: raw.runKind === 'run' ? 'run' : 'dry_run',
    workspacePath: textOrNull(raw.workspacePath),
    providerId: text(raw.providerId),
    model: text(raw.model),
    inputValues,
  };
}

export function normalizePayload(jobKind: string, value: unknown): TaskPayload | PlaybookPayload {
  return jobKind === 'playbook' ? normalizePlaybookPayload(value) : normalizeTaskPayload(value);
}

/** Whether the task runs a model: prompts, watchers and reminders that are not plain. */
export function needsModel(payload: TaskPayload): boolean {
  if (payload.taskType === 'prompt' || payload.taskType === 'watcher') return true;
  return payload.taskType === 'reminder' && payload.reminderMode !== 'plain';
}
