// The task editor's draft: made from a task or from scratch, checked and turned into a save.
import { DEFAULT_ROUTE_TEMPLATE, type DestinationInput } from './destinations';
import { findSourceOption, parseSourceRequest, type SourceOption } from './source-options';
import { normalizeTaskPayload } from './payload';
import { schemaError } from '../triggers';
import type { ScheduledTaskInput } from './save-task';
import { folderDisplayName, localTimeZone } from './trigger';
import type { ChangeKind, ReminderMode, ScheduledJob, TaskPayload, TaskTrigger } from './task-types';

export type DraftTaskType = 'prompt' | 'reminder' | 'watcher' | 'extension';
export type DraftTrigger = 'manual' | 'cron' | 'once' | 'folder.changed' | 'extension.trigger';

/** The extension command an extension action runs. */
export interface DraftExtensionAction {
  extensionId: string;
  extensionName: string;
  command: string;
  commandTitle: string;
  arguments: unknown;
}

/** The connected-app event a task reacts to; empty ids while none is chosen. */
export interface DraftConnectedApp {
  subscriptionId: string;
  extensionId: string;
  extensionName: string;
  providerId: string;
  providerName: string;
  triggerId: string;
  triggerName: string;
  config: Record<string, unknown>;
}

export const emptyConnectedApp = (): DraftConnectedApp => ({
  subscriptionId: '',
  extensionId: '',
  extensionName: '',
  providerId: '',
  providerName: '',
  triggerId: '',
  triggerName: '',
  config: {},
});

export interface TaskDraft {
  label: string;
  taskType: DraftTaskType;
  reminderMode: ReminderMode;
  prompt: string;
  message: string;
  details: string;
  agentInstructions: string;
  watchInstructions: string;
  contextInstructions: string;
  /** The live source of a watcher or source reminder; empty ids when none is picked. */
  sourceServerId: string;
  sourceToolName: string;
  /** The source's request as JSON text. */
  sourceRequest: string;
  trigger: DraftTrigger;
  cronExpression: string;
  /** A local date and time to the minute, "YYYY-MM-DDTHH:MM". */
  runAtLocal: string;
  folderPath: string;
  include: string;
  exclude: string[];
  changeKinds: ChangeKind[];
  debounceMs: number;
  settleSeconds: number;
  providerId: string;
  model: string;
  workspacePath: string;
  allowShellAccess: boolean;
  allowWebAccess: boolean;
  allowWebSearch: boolean;
  dataProtectionEnabled: boolean;
  destinations: DestinationInput[];
  extensionAction: DraftExtensionAction | null;
  connectedApp: DraftConnectedApp;
}

export const SCHEDULE_PRESETS = [
  { label: 'Every morning', hint: 'Daily at 9:00 AM', expression: '0 9 * * *' },
  { label: 'Weekdays', hint: 'Mon-Fri at 9:00 AM', expression: '0 9 * * 1-5' },
  { label: 'Every 30 min', hint: 'Good for source checks', expression: '*/30 * * * *' },
] as const;

export const MARKDOWN_PATTERNS = '**/*.md, **/*.mdx';
export const DEFAULT_EXCLUDES = [
  '**/.git/**',
  '**/node_modules/**',
  '**/.vesk/**',
  '**/dist/**',
  '**/build/**',
  '**/.cache/**',
];

/** "YYYY-MM-DDTHH:MM" of a time in local time. */
export function localMinuteText(time: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${time.getFullYear()}-${pad(time.getMonth() + 1)}-${pad(time.getDate())}T${pad(time.getHours())}:${pad(time.getMinutes())}`;
}

export function emptyDraft(model: { providerId: string; model: string } | null, workspacePath = ''): TaskDraft {
  return {
    label: '',
    taskType: 'prompt',
    reminderMode: 'plain',
    prompt: '',
    message: '',
    details: '',
    agentInstructions: '',
    watchInstructions: '',
    contextInstructions: '',
    sourceServerId: '',
    sourceToolName: '',
    sourceRequest: '{}',
    trigger: 'cron',
    cronExpression: '0 9 * * *',
    runAtLocal: localMinuteText(new Date(Date.now() + 3_600_000)),
    folderPath: '',
    include: MARKDOWN_PATTERNS,
    exclude: [...DEFAULT_EXCLUDES],
    changeKinds: ['created', 'modified'],
    debounceMs: 1_500,
    settleSeconds: 10,
    providerId: model?.providerId ?? '',
    model: model?.model ?? '',
    workspacePath,
    allowShellAccess: false,
    allowWebAccess: true,
    allowWebSearch: true,
    dataProtectionEnabled: false,
    destinations: [{ kind: 'in_app' }],
    extensionAction: null,
    connectedApp: emptyConnectedApp(),
  };
}

/** The draft of a saved task with its destinations. */
export function draftFromTask(job: ScheduledJob, destinations: readonly DestinationInput[]): TaskDraft {
  const draft = emptyDraft(null);
  const payload = normalizeTaskPayload(job.payload);
  const trigger = job.trigger;
  Object.assign(draft, {
    label: job.label,
    trigger: trigger.kind,
    destinations: destinations.length ? destinations.map((entry) => ({ ...entry })) : draft.destinations,
  });
  if (trigger.kind === 'cron') draft.cronExpression = trigger.expression;
  if (trigger.kind === 'once') draft.runAtLocal = localMinuteText(new Date(trigger.runAt));
  if (trigger.kind === 'folder.changed') {
    Object.assign(draft, {
      folderPath: trigger.folderPath,
      include: trigger.include.join(', '),
      exclude: trigger.exclude ?? [],
      changeKinds: trigger.changeKinds,
      debounceMs: trigger.debounceMs,
      settleSeconds: Math.max(1, Math.round(trigger.quietPeriodMs / 1000)),
    });
  }
  if (trigger.kind === 'extension.trigger') {
    const { kind: _kind, delivery: _delivery, ...connectedApp } = trigger;
    draft.connectedApp = connectedApp;
  }
  if (payload.taskType === 'extension') {
    const { taskType: _type, workspacePath, dataProtectionEnabled: _off, ...action } = payload;
    return { ...draft, taskType: 'extension', workspacePath: workspacePath ?? '', extensionAction: action };
  }
  Object.assign(draft, {
    taskType: payload.taskType,
    providerId: payload.providerId,
    model: payload.model,
    workspacePath: payload.workspacePath ?? '',
    dataProtectionEnabled: payload.dataProtectionEnabled,
  });
  if (payload.taskType === 'prompt') {
    Object.assign(draft, {
      prompt: payload.prompt,
      allowShellAccess: payload.allowShellAccess,
      allowWebAccess: payload.allowWebAccess,
      allowWebSearch: payload.allowWebSearch,
    });
  } else if (payload.taskType === 'reminder') {
    Object.assign(draft, {
      reminderMode: payload.reminderMode,
      message: payload.message,
      details: payload.details,
      agentInstructions: payload.agentInstructions,
      allowShellAccess: payload.allowShellAccess,
      allowWebAccess: payload.allowWebAccess,
      allowWebSearch: payload.allowWebSearch,
      contextInstructions: payload.contextInstructions,
      ...draftSource(payload.contextSourceServerId, payload.contextSourceToolName, payload.contextSourceArguments),
    });
  } else {
    Object.assign(draft, {
      watchInstructions: payload.watchInstructions,
      ...draftSource(payload.sourceServerId, payload.sourceToolName, payload.sourceArguments),
    });
  }
  return draft;
}

function draftSource(serverId: string, toolName: string, request: Record<string, unknown>) {
  return { sourceServerId: serverId, sourceToolName: toolName, sourceRequest: JSON.stringify(request, null, 2) };
}

export function draftNeedsModel(draft: TaskDraft): boolean {
  if (draft.taskType === 'extension') return false;
  return draft.taskType !== 'reminder' || draft.reminderMode !== 'plain';
}

export const extensionActionComplete = (draft: TaskDraft) =>
  Boolean(draft.extensionAction?.extensionId && draft.extensionAction.command);

export const connectedAppChosen = (draft: TaskDraft) =>
  Boolean(draft.connectedApp.extensionId && draft.connectedApp.providerId && draft.connectedApp.triggerId);

export const usesSource = (draft: TaskDraft) =>
  draft.taskType === 'watcher' || (draft.taskType === 'reminder' && draft.reminderMode === 'source');

/** The file patterns of a folder trigger's text, separated by commas or line breaks. */
export function folderPatterns(text: string): string[] {
  return text.split(/[\n,]/).map((pattern) => pattern.trim()).filter(Boolean);
}

/** The request check's text; null when the request is a JSON object. */
function requestProblem(text: string): string | null {
  try {
    parseSourceRequest(text);
    return null;
  } catch (error) {
    return (error as Error).message;
  }
}

function sourceProblem(draft: TaskDraft, sources: readonly SourceOption[]): string | null {
  if (!(draft.sourceServerId && draft.sourceToolName)) {
    return draft.taskType === 'watcher'
      ? 'Pick a live data source to check.'
      : 'Pick a live data source to pull context from.';
  }
  return (
    requestProblem(draft.sourceRequest) ??
    (findSourceOption(sources, draft.sourceServerId, draft.sourceToolName) ? null : 'Pick a valid data source.')
  );
}

/**
 * The first problem of the draft, in the order the editor checks; null when it can be saved.
 * `sources` are the live sources offered now.
 */
export function draftProblem(
  draft: TaskDraft,
  sources: readonly SourceOption[],
  triggerConfigSchema?: Record<string, unknown>,
): string | null {
  if (!draft.label.trim()) return 'Give your task a name.';
  if (draft.trigger === 'once' && Number.isNaN(new Date(draft.runAtLocal).getTime())) {
    return 'Pick a valid date and time.';
  }
  if (draft.trigger === 'folder.changed') {
    if (!draft.folderPath.trim()) return 'Choose the folder to watch.';
    if (!folderPatterns(draft.include).length) return 'Choose at least one file type or pattern.';
    if (!draft.changeKinds.length) return 'Choose at least one change type.';
  }
  if (draft.trigger === 'extension.trigger') {
    if (!connectedAppChosen(draft)) return 'Choose the connected app event.';
    const mismatch = schemaError(draft.connectedApp.config, triggerConfigSchema);
    if (mismatch !== null) return mismatch || 'Check the connected app details.';
  }
  if (draftNeedsModel(draft) && !(draft.providerId && draft.model.trim())) {
    return 'Choose the provider and model this task should use.';
  }
  for (const entry of draft.destinations) {
    if (entry.enabled === false) continue;
    if (entry.kind === 'channel' && !String(entry.config?.presetId ?? '').trim()) {
      return 'Pick a remote route for each enabled destination.';
    }
    if (entry.kind === 'mcp_tool' && !(entry.config?.serverId && entry.config?.toolName)) {
      return 'Pick a connected app for each enabled destination.';
    }
  }
  if (draft.taskType === 'extension' && !extensionActionComplete(draft)) return 'Choose an extension action.';
  if (draft.taskType === 'prompt' && !draft.prompt.trim()) return 'Write a prompt for this task.';
  if (draft.taskType === 'reminder' && !draft.message.trim()) return 'Write the reminder message.';
  return usesSource(draft) ? sourceProblem(draft, sources) : null;
}

function draftTrigger(draft: TaskDraft): TaskTrigger {
  switch (draft.trigger) {
    case 'manual':
      return { kind: 'manual' };
    case 'once':
      return { kind: 'once', runAt: new Date(draft.runAtLocal).toISOString() };
    case 'cron':
      return { kind: 'cron', expression: draft.cronExpression, timezone: localTimeZone() };
    case 'folder.changed':
      return {
        kind: 'folder.changed',
        folderPath: draft.folderPath.trim(),
        folderName: folderDisplayName(draft.folderPath.trim()),
        include: folderPatterns(draft.include),
        exclude: draft.exclude,
        changeKinds: draft.changeKinds,
        debounceMs: draft.debounceMs,
        quietPeriodMs: Math.max(1, Math.trunc(draft.settleSeconds)) * 1_000,
      };
    case 'extension.trigger':
      return {
        kind: 'extension.trigger',
        ...draft.connectedApp,
        subscriptionId: draft.connectedApp.subscriptionId || crypto.randomUUID(),
        delivery: 'polling',
      };
  }
}

const sourceOf = (draft: TaskDraft) => ({
  serverId: draft.sourceServerId,
  toolName: draft.sourceToolName,
  arguments: parseSourceRequest(draft.sourceRequest),
});

function draftPayload(draft: TaskDraft): TaskPayload {
  const common = {
    workspacePath: draft.workspacePath,
    dataProtectionEnabled: draft.dataProtectionEnabled,
    providerId: draft.providerId,
    model: draft.model,
    allowShellAccess: draft.allowShellAccess,
    allowWebAccess: draft.allowWebAccess,
    allowWebSearch: draft.allowWebSearch,
  };
  if (draft.taskType === 'prompt') return normalizeTaskPayload({ ...common, taskType: 'prompt', prompt: draft.prompt });
  if (draft.taskType === 'extension') {
    const action = draft.extensionAction;
    return normalizeTaskPayload({
      taskType: 'extension',
      workspacePath: draft.workspacePath,
      ...action,
      commandTitle: action?.commandTitle || draft.label,
    });
  }
  if (draft.taskType === 'watcher') {
    const source = sourceOf(draft);
    return normalizeTaskPayload({
      ...common,
      taskType: 'watcher',
      sourceServerId: source.serverId,
      sourceToolName: source.toolName,
      sourceArguments: source.arguments,
      watchInstructions: draft.watchInstructions,
    });
  }
  const source = draft.reminderMode === 'source' ? sourceOf(draft) : null;
  return normalizeTaskPayload({
    ...common,
    taskType: 'reminder',
    reminderMode: draft.reminderMode,
    message: draft.message,
    details: draft.details,
    agentInstructions: draft.agentInstructions,
    contextSourceServerId: source?.serverId ?? '',
    contextSourceToolName: source?.toolName ?? '',
    contextSourceArguments: source?.arguments ?? {},
    contextInstructions: draft.contextInstructions,
  });
}

export function draftToInput(draft: TaskDraft): ScheduledTaskInput {
  return {
    label: draft.label,
    trigger: draftTrigger(draft),
    payload: draftPayload(draft),
    destinations: draft.destinations,
  };
}

/** A new chat-route destination with its default template. */
export function newRouteDestination(presetId: string): DestinationInput {
  return { kind: 'channel', config: { presetId, template: DEFAULT_ROUTE_TEMPLATE }, enabled: true };
}
