// The task editor's save: the task record and its destinations in one transaction.
import { getAppDb } from '../data/app-db';
import { listChannelRows, listRouteRows } from '../data/channel-rows';
import { replaceScheduledJobDestinationsIn, validateDestinations, type DestinationInput, type TaskDestination } from './destinations';
import { text } from './json-values';
import { listMcpToolRefs, sourceUnavailableText, type LiveSource, type McpToolRef } from './live-sources';
import { needsModel, normalizeTaskPayload } from './payload';
import { saveScheduledJobIn, refreshScheduler } from './task-records';
import type { ScheduledJob, TaskPayload, TaskTrigger } from './task-types';

export interface ScheduledTaskInput {
  label: string;
  trigger: TaskTrigger;
  payload: TaskPayload;
  destinations: DestinationInput[];
}

/** Policy keys the editor writes. */
export function taskPolicy(trigger: TaskTrigger, dataProtectionEnabled: boolean) {
  const eventDriven = trigger.kind === 'folder.changed' || trigger.kind === 'extension.trigger';
  return {
    dataProtectionEnabled,
    ...(eventDriven ? { maxRunsPerHour: 20 } : {}),
    maxConcurrentRuns: 1,
    ...(trigger.kind === 'folder.changed' ? { suppressSelfTriggeredRuns: true } : {}),
    writePolicy: 'never',
    notifyOnFailure: true,
    notifyOnSuccess: false,
  };
}

function modelOf(payload: TaskPayload | null): { providerId: string; model: string } {
  return payload && 'providerId' in payload
    ? { providerId: payload.providerId, model: payload.model }
    : { providerId: '', model: '' };
}

/** The live source a reminder or watcher reads; null for other tasks. */
function sourceOf(payload: TaskPayload): LiveSource | null {
  if (payload.taskType === 'watcher') {
    return { serverId: payload.sourceServerId, toolName: payload.sourceToolName, arguments: payload.sourceArguments };
  }
  if (payload.taskType === 'reminder' && payload.reminderMode === 'source') {
    return {
      serverId: payload.contextSourceServerId,
      toolName: payload.contextSourceToolName,
      arguments: payload.contextSourceArguments,
    };
  }
  return null;
}

function checkTask(input: ScheduledTaskInput, payload: TaskPayload, mcpTools: readonly McpToolRef[] | undefined): void {
  if (!text(input.label)) throw new Error('Scheduled tasks need a label.');
  const { trigger } = input;
  if (trigger.kind === 'folder.changed') {
    if (!text(trigger.folderPath)) throw new Error('Folder change tasks need a folder.');
    if (!trigger.include.some((pattern) => pattern.trim())) {
      throw new Error('Folder change tasks need at least one file pattern.');
    }
    if (!trigger.changeKinds.length) throw new Error('Choose at least one change type.');
  }
  if (trigger.kind === 'extension.trigger' && !(trigger.extensionId && trigger.providerId && trigger.triggerId)) {
    throw new Error('Choose a connected app trigger.');
  }
  switch (payload.taskType) {
    case 'extension':
      if (!(payload.extensionId && payload.command)) throw new Error('Choose an extension action.');
      break;
    case 'prompt':
      if (!payload.prompt) throw new Error('Prompt tasks need a non-empty prompt.');
      break;
    case 'reminder':
      if (!payload.message) throw new Error('Reminders need a non-empty message.');
      if (payload.reminderMode === 'source' && !(payload.contextSourceServerId && payload.contextSourceToolName)) {
        throw new Error('Source reminders need both a context source server and tool.');
      }
      break;
    case 'watcher':
      if (!(payload.sourceServerId && payload.sourceToolName)) {
        throw new Error('Watchers need both sourceServerId and sourceToolName.');
      }
      break;
  }
  const source = sourceOf(payload);
  const unavailable = source && mcpTools ? sourceUnavailableText(source, mcpTools) : null;
  if (unavailable) throw new Error(unavailable);
}

/** Saves the editor's task; the existing task gives the enabled flag and a missing model. */
export async function saveScheduledTask(
  input: ScheduledTaskInput,
  existing: ScheduledJob | null,
  fallback: { providerId: string; model: string } | null = null,
): Promise<{ job: ScheduledJob; destinations: TaskDestination[] }> {
  // The connected tools are checked only when they can be listed.
  const [routes, channels, mcpTools] = await Promise.all([
    listRouteRows(),
    listChannelRows(),
    listMcpToolRefs().catch(() => undefined),
  ]);
  const context = { routes, channels, mcpTools };
  validateDestinations(input.destinations, context);
  let payload = normalizeTaskPayload(input.payload);
  checkTask(input, payload, mcpTools);
  if (needsModel(payload)) {
    const own = modelOf(payload);
    const previous = modelOf(existing ? normalizeTaskPayload(existing.payload) : null);
    const providerId = own.providerId || previous.providerId || fallback?.providerId || '';
    const model = own.model || previous.model || fallback?.model || '';
    if (!providerId || !model) throw new Error('Choose a provider and model before saving this task.');
    payload = normalizeTaskPayload({ ...payload, providerId, model });
  }
  const db = await getAppDb();
  const saved = await db.transaction(async (tx) => {
    const job = await saveScheduledJobIn(tx, {
      ...(existing ? { id: existing.id } : {}),
      label: input.label,
      jobKind: 'prompt',
      resourceKind: 'task',
      trigger: input.trigger,
      payload,
      policy: taskPolicy(input.trigger, 'dataProtectionEnabled' in payload && payload.dataProtectionEnabled === true),
      state: existing?.state ?? {},
      enabled: existing?.enabled ?? true,
    });
    const destinations = await replaceScheduledJobDestinationsIn(tx, job.id, input.destinations, context);
    return { job, destinations };
  });
  refreshScheduler();
  return saved;
}
