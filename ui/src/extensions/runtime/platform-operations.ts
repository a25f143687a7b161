// The platform's own jobs and diagnostics report, keyboard shortcuts, path reveal, chats that
// extensions start, and the model list they may offer from.
import { CONTRIBUTION_LISTS } from '../../extension-records/manifest/contribution-lists';
import type { ExtensionRecord } from '../../extension-records/records';
import { ExtensionApiError, invalidArgument } from '../../extension-records/errors';
import { appendActivity, readActivity, readLogs } from './extension-log';
import type { ExtensionHostContext } from './host-context';
import type { HostOperation, OperationCall } from './host-operation';
import { clampNumber, isPlainObject } from '../../extension-records/json-values';
import { hasPermission, requirePermission } from './permission-check';
import { chatById, chatsOf, messageById } from './services/chat-services';
import type { ExtensionJobRegistry } from './services/jobs';
import { ExtensionStorage } from './services/storage';
import { mayReceive } from './event-buffer';

const op = (args: HostOperation['args'], run: HostOperation['run']): HostOperation => ({ args, run });
const unavailable = (message: string) => new ExtensionApiError('UNAVAILABLE', message);

function jobsOf(context: ExtensionHostContext): ExtensionJobRegistry {
  if (!context.jobs) throw unavailable('Extension jobs are not available.');
  return context.jobs;
}

const jobOperation = (run: (jobs: ExtensionJobRegistry, call: OperationCall) => unknown) =>
  op(['any', 'any'], (call) => run(jobsOf(call.context), call));

const JOB_OPERATIONS: Record<string, HostOperation> = {
  'jobs.start': jobOperation(async (jobs, { context, args }) => {
    const job = jobs.start(context.extensionId, args[0]);
    await appendActivity(context.settings, context.extensionId, { category: 'job', action: 'start', summary: `Started ${job.title}`, metadata: { jobId: job.id } }, context.now());
    return job;
  }),
  'jobs.update': jobOperation((jobs, { context, args }) => jobs.update(context.extensionId, args[0], args[1])),
  'jobs.finish': jobOperation(async (jobs, { context, args }) => {
    const job = jobs.finish(context.extensionId, args[0], args[1]);
    await appendActivity(context.settings, context.extensionId, { category: 'job', action: 'finish', summary: `Finished ${job.title}`, metadata: { jobId: job.id } }, context.now());
    return job;
  }),
  'jobs.fail': jobOperation(async (jobs, { context, args }) => {
    const job = jobs.fail(context.extensionId, args[0], args[1]);
    await appendActivity(context.settings, context.extensionId, { category: 'job', action: 'fail', summary: `${job.title} failed`, status: 'error', metadata: { jobId: job.id } }, context.now());
    return job;
  }),
  'jobs.cancel': jobOperation((jobs, { context, args }) => jobs.cancel(context.extensionId, args[0], args[1])),
  'jobs.get': jobOperation((jobs, { context, args }) => jobs.get(context.extensionId, args[0])),
  'jobs.list': jobOperation((jobs, { context, args }) => jobs.list(context.extensionId, args[0])),
  'jobs.isCancellationRequested': jobOperation((jobs, { context, args }) => jobs.isCancellationRequested(context.extensionId, args[0])),
};

/** The shortcut a contribution of the extension declares, or null. */
function keyboardShortcut(record: ExtensionRecord, raw: unknown) {
  if (typeof raw !== 'string' || raw.trim() === '') throw invalidArgument('Pass the ID of a contribution.', { field: 'id' });
  for (const [key] of CONTRIBUTION_LISTS) {
    const entry = (record.manifest.contributes[key] as readonly { id: string; shortcut?: unknown; shortcutHint?: unknown }[]).find(
      (candidate) => candidate.id === raw,
    );
    if (!entry) continue;
    if (typeof entry.shortcut !== 'string') return null;
    return { id: entry.id, contribution: key, shortcut: entry.shortcut, ...(typeof entry.shortcutHint === 'string' ? { hint: entry.shortcutHint } : {}) };
  }
  return null;
}

const RECOMMENDATIONS = {
  pending: 'Review pending permissions before testing the extension again.',
  lastError: 'Open logs and activity to inspect the last runtime error.',
  errorLogs: 'Fix recent error logs before relying on this extension.',
  runningJobs: 'Check running jobs if the extension looks busy or stale.',
  disabled: 'Enable the extension before testing runtime commands or UI.',
  none: 'No immediate setup issues found.',
} as const;

async function diagnosticsReport({ context, record, args }: OperationCall) {
  const input = isPlainObject(args[0]) ? args[0] : {};
  const include = (key: string, fallback = true) => (typeof input[key] === 'boolean' ? (input[key] as boolean) : fallback);
  const logs = include('includeLogs') ? (await readLogs(context.settings, context.extensionId)).slice(-clampNumber(input.logsLimit, 1, 200, 25)) : [];
  const activity = include('includeActivity')
    ? (await readActivity(context.settings, context.extensionId)).slice(-clampNumber(input.activityLimit, 1, 300, 25))
    : [];
  const jobs = include('includeJobs') && context.jobs ? context.jobs.list(context.extensionId, { limit: clampNumber(input.jobsLimit, 1, 100, 10) }) : [];
  const recentEvents =
    include('includeRecentEvents', false) && hasPermission(record, 'events.subscribe')
      ? (context.recentEvents?.() ?? []).filter((event) => mayReceive(record, event.type)).slice(-clampNumber(input.eventsLimit, 1, 100, 10))
      : [];
  const storage: Record<string, { key: string; bytes: number }[]> = {};
  if (include('includeStorageKeys')) {
    for (const scope of ['local', 'chat', 'workspace'] as const) {
      if (!hasPermission(record, `storage.${scope}`)) continue;
      storage[scope] = await new ExtensionStorage(context.settings, context.extensionId, scope, () => null).sizes();
    }
  }
  const pending = record.permissions.filter((grant) => grant.state === 'pending');
  const recommendations = [
    ...(pending.length > 0 ? [RECOMMENDATIONS.pending] : []),
    ...(record.lastError ? [RECOMMENDATIONS.lastError] : []),
    ...(logs.some((entry) => entry.level === 'error') ? [RECOMMENDATIONS.errorLogs] : []),
    ...(jobs.some((job) => job.state === 'running') ? [RECOMMENDATIONS.runningJobs] : []),
    ...(!record.enabled ? [RECOMMENDATIONS.disabled] : []),
  ].slice(0, 5);
  return {
    timestamp: context.now().toISOString(),
    extension: {
      id: record.id,
      name: record.manifest.name,
      version: record.manifest.version,
      enabled: record.enabled,
      trustLevel: record.trustLevel,
      installedAt: record.installedAt,
      updatedAt: record.updatedAt,
      packageUpdatedAt: record.packageUpdatedAt,
    },
    runtime: {
      lastActivatedAt: record.lastActivatedAt ?? null,
      lastActivatedVersion: record.lastActivatedVersion ?? null,
      lastRuntimeLoadDurationMs: record.lastRuntimeLoadDurationMs ?? null,
      lastError: record.lastError ?? null,
    },
    permissions: record.permissions,
    capabilities: { granted: record.permissions.filter((grant) => grant.state === 'granted').map((grant) => grant.id) },
    contributions: Object.fromEntries(
      CONTRIBUTION_LISTS.map(([key]) => [key, record.manifest.contributes[key].length]).filter(([, count]) => (count as number) > 0),
    ),
    storage,
    logs,
    activity,
    jobs,
    recentEvents,
    recommendations: recommendations.length > 0 ? recommendations : [RECOMMENDATIONS.none],
  };
}

/** The request of `chats.create` and `chats.startRun`. */
function chatRequest(raw: unknown, needsPrompt: boolean) {
  const input = isPlainObject(raw) ? raw : {};
  const text = (key: string) => (typeof input[key] === 'string' && (input[key] as string).trim() !== '' ? (input[key] as string).trim() : undefined);
  const prompt = typeof input.prompt === 'string' ? input.prompt.trim() : '';
  if (needsPrompt && prompt === '') throw invalidArgument('Chat runs need a prompt.', { field: 'prompt' });
  const providerId = text('providerId');
  const model = text('model');
  if ((providerId === undefined) !== (model === undefined)) {
    throw invalidArgument('Chats need both a provider and a model, or neither.', { field: providerId ? 'model' : 'providerId' });
  }
  return {
    ...(text('title') ? { title: text('title') } : {}),
    ...(typeof input.draft === 'string' ? { draft: input.draft } : {}),
    ...(text('workspacePath') ? { workspacePath: text('workspacePath') } : {}),
    ...(providerId && model ? { providerId, model } : {}),
    ...(text('folderId') ? { folderId: text('folderId') } : {}),
    switchTo: input.switchTo !== false,
    prompt,
  };
}

function creatorOf(context: ExtensionHostContext) {
  const chats = chatsOf(context.chats);
  if (!chats.create) throw unavailable('Creating chats is not available.');
  return { chats, create: chats.create };
}

const CHAT_OPERATIONS: Record<string, HostOperation> = {
  'chats.create': op(['json'], async ({ context, args }) => {
    const { prompt: _unused, ...request } = chatRequest(args[0], false);
    const { chats, create } = creatorOf(context);
    const id = await create(request);
    await appendActivity(context.settings, context.extensionId, { category: 'ui', action: 'createChat', summary: 'Created a chat', metadata: { chatId: id } }, context.now());
    return chatById(chats, id);
  }),
  'chats.startRun': op(['object'], async ({ context, record, args }) => {
    // Creating the chat needs chats.write (checked by the dispatcher); sending in it messages.write.
    requirePermission(record, 'messages.write');
    const { prompt, ...request } = chatRequest(args[0], true);
    const { chats, create } = creatorOf(context);
    const id = await create(request);
    const started = await chats.send(prompt, { chatId: id, activate: request.switchTo });
    await appendActivity(context.settings, context.extensionId, { category: 'message', action: 'startRun', summary: 'Started a chat run', metadata: { chatId: id } }, context.now());
    return { chat: chatById(chats, id), started };
  }),
  'messages.open': op(['any'], async ({ context, args }) => {
    const input = typeof args[0] === 'string' ? { messageId: args[0] } : isPlainObject(args[0]) ? args[0] : {};
    const chats = chatsOf(context.chats);
    const chatId = typeof input.chatId === 'string' ? input.chatId : chats.openChatId();
    if (!chatId || !chatById(chats, chatId)) throw new ExtensionApiError('NOT_FOUND', 'That chat does not exist.');
    if (chatId !== chats.openChatId()) await chats.open(chatId);
    const message = typeof input.messageId === 'string' ? messageById(chats, input.messageId) : null;
    if (typeof input.messageId === 'string' && !message) throw new ExtensionApiError('NOT_FOUND', 'That message is not in the chat.');
    if (message) chats.reveal?.(message.id, input.highlight !== false);
    return { chatId, messageId: message?.id ?? null };
  }),
};

export const PLATFORM_OPERATIONS: Readonly<Record<string, HostOperation>> = {
  ...JOB_OPERATIONS,
  ...CHAT_OPERATIONS,
  'diagnostics.getReport': op(['json'], diagnosticsReport),
  'platform.getKeyboardShortcut': op(['any'], ({ record, args }) => keyboardShortcut(record, args[0])),
  'app.revealPath': op(['string'], async ({ context, args }) => {
    const path = (args[0] as string).trim();
    if (path === '') throw invalidArgument('Pass the path to reveal.', { field: 'path' });
    if (!context.revealPath) throw unavailable('Path reveal is not available.');
    await context.revealPath(path);
    await appendActivity(context.settings, context.extensionId, { category: 'ui', action: 'revealPath', summary: 'Revealed a path', metadata: { path } }, context.now());
  }),
  'models.listAvailableModels': op([], ({ context }) => {
    if (!context.availableModels) throw unavailable('Model lists are not available.');
    return context.availableModels();
  }),
};
