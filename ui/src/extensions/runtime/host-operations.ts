// The host operations this window implements, each with its argument shapes.
import type { ExtensionRecord } from '../../extension-records/records';
import { ExtensionApiError, invalidArgument } from '../../extension-records/errors';
import { mayReceive } from './event-buffer';
import { appendActivity, appendLog, readLogs, logKey, type LogLevel } from './extension-log';
import type { SurfaceServices } from '../../surface-slots/surface-services';
import type { ExtensionHostContext, SecretVault } from './host-context';
import { requirePermission } from './permission-check';
import { type ArgumentKind, clampNumber, isPlainObject } from '../../extension-records/json-values';
import { NETWORK_MAX_REDIRECTS, STORAGE_MAX_SCOPE_BYTES, STORAGE_MAX_VALUE_BYTES } from './limits';
import { assetJson, assetText, assetUrl } from './services/assets';
import { networkResult, prepareNetworkRequest, redirectedRequest } from './services/network';
import { evaluatePermissions, readPermissionRequest, requestedGrants } from './services/permission-requests';
import { patchExtensionSettings, readExtensionSettings, replaceExtensionSettings, settingsSchema } from './services/extension-settings';
import { removeSecret, secretKeys, secretValue, setSecret } from './services/secrets';
import { ExtensionStorage, type StorageScope } from './services/storage';
import { type AppDestination, readAppTarget, readExtensionSection } from './services/navigation';
import { collectionOf, deleteIds, searchQuery, upsertItems } from './services/semantic-search';
import { fetchRequest, historyWindow, searchHits, searchRequest } from './services/history';
import { assignmentStatus, listAssignments, setAssignment } from './services/model-assignments';
import type { Contribution } from '../../extension-records/manifest/contribution-lists';
import type { RegistrationKind } from './registrations';
import { extensionTaskDraft } from '../../tasks';
import { readTriggerOptionsRequest, type TriggerServices } from '../../triggers';
import {
  confirmRequest,
  confirmResult,
  pickModelRequest,
  pickModelResult,
  pickRequest,
  pickResult,
  promptRequest,
  promptResult,
} from './services/dialogs';
import { selectionResult } from './services/selection';
import { MODEL_OPERATIONS } from './model-operations';
import { PLATFORM_OPERATIONS } from './platform-operations';
import { fileCapabilities, RESOURCE_OPERATIONS } from './resource-operations';
import {
  checkedRegistration,
  commandRegistration,
  postMessageHookRegistration,
  preSendHookRegistration,
  taskStarterRegistration,
  virtualModelRegistration,
} from './services/registration-requests';
import { UI_REGISTRATIONS, uiItemRegistration, uiItemUpdate } from './services/ui-registrations';
import {
  activeMessage,
  chatBrief,
  chatById,
  chatsOf,
  contextUsage,
  currentChat,
  currentChatWithMessages,
  listChats,
  listMessages,
  messageById,
  outgoingText,
  workspaceOf,
} from './services/chat-services';
import {
  composerOf,
  composerState,
  composerText,
  declaredThemeId,
  insertedText,
  modelCapabilities,
} from './services/window-services';
import type { HostOperation, OperationCall } from './host-operation';

export type { HostOperation, OperationCall };

const LEVELS: readonly LogLevel[] = ['debug', 'info', 'warn', 'error'];
const op = (args: readonly ArgumentKind[], run: HostOperation['run']): HostOperation => ({ args, run });
const unavailable = (message: string) => new ExtensionApiError('UNAVAILABLE', message);

function logLine(level: LogLevel | undefined, args: unknown[]) {
  const [first, data] = args;
  if (typeof first === 'string') return { level: level ?? 'info', message: first, data };
  const input = isPlainObject(first) ? first : {};
  const given = LEVELS.find((candidate) => candidate === input.level);
  return { level: level ?? given ?? 'info', message: String(input.message ?? ''), data: input.data };
}

function logOperation(level?: LogLevel): HostOperation {
  return op(['any', 'any'], ({ context, args }) =>
    appendLog(context.settings, context.extensionId, { ...logLine(level, args), source: 'extension' }, context.now()),
  );
}

function storageOperations(scope: StorageScope): Record<string, HostOperation> {
  const area = (context: ExtensionHostContext) =>
    new ExtensionStorage(context.settings, context.extensionId, scope, () => context.activeChatId?.() ?? null);
  const recorded = (action: string, work: (storage: ExtensionStorage, args: unknown[]) => Promise<unknown>) =>
    op(['any', 'any'], async ({ context, args }) => {
      const result = await work(area(context), args);
      await appendActivity(context.settings, context.extensionId, { category: 'storage', action, summary: `${action} in ${scope} storage`, metadata: { key: args[0] } }, context.now());
      return result;
    });
  const prefix = `storage.${scope}`;
  return {
    [`${prefix}.get`]: op(['string'], ({ context, args }) => area(context).get(args[0])),
    [`${prefix}.set`]: recorded('set', (storage, [key, value]) => storage.set(key, value)),
    [`${prefix}.patch`]: recorded('patch', (storage, [key, patch]) => storage.patch(key, patch)),
    [`${prefix}.remove`]: recorded('remove', (storage, [key]) => storage.remove(key)),
    [`${prefix}.keys`]: op([], ({ context }) => area(context).keys()),
    [`${prefix}.clear`]: recorded('clear', (storage) => storage.clear()),
  };
}

function notification(raw: unknown) {
  const input = typeof raw === 'string' ? { title: raw } : isPlainObject(raw) ? raw : {};
  const title = typeof input.title === 'string' ? input.title.trim() : '';
  if (title === '') throw invalidArgument('Notifications need a title.', { field: 'title' });
  const tone = ['success', 'warning', 'error', 'default'].find((candidate) => candidate === input.tone) as 'success' | undefined;
  return {
    title,
    ...(typeof input.body === 'string' ? { body: input.body } : {}),
    ...(tone ? { tone } : {}),
    ...(typeof input.durationMs === 'number' ? { durationMs: clampNumber(input.durationMs, 1_000, 30_000, 5_000) } : {}),
  };
}

function vaultOf(context: ExtensionHostContext): SecretVault {
  if (!context.secrets) throw unavailable('Extension secrets are not available.');
  return context.secrets;
}

const secretChange = (action: string, work: (vault: SecretVault, args: unknown[]) => Promise<void>) =>
  op(['string', 'any'], async ({ context, args }) => {
    await work(vaultOf(context), args);
    await appendActivity(context.settings, context.extensionId, { category: 'secret', action, summary: `${action} a secret`, metadata: { key: args[0] } }, context.now());
  });

const showNotification = op(['any'], async ({ context, args }) => {
  const request = notification(args[0]);
  if (!context.notify) throw unavailable('Notifications are not available.');
  context.notify(request);
  await appendActivity(context.settings, context.extensionId, { category: 'notification', action: 'show', summary: request.title }, context.now());
});

function themesOf(context: ExtensionHostContext) {
  if (!context.themes) throw unavailable('Extension themes are not available.');
  return context.themes;
}

const composerChange = (action: string, next: (current: string, args: unknown[]) => string) =>
  op(['any'], async ({ context, args }) => {
    const composer = composerOf(context);
    const text = next(composer.text(), args);
    composer.setText(text);
    await appendActivity(context.settings, context.extensionId, { category: 'composer', action, summary: 'Changed the message draft', metadata: { length: text.length } }, context.now());
    return composerState(composer);
  });

const themeChange = (action: 'apply' | 'preview') =>
  op(['any'], async ({ context, record, args }) => {
    const themeId = declaredThemeId(record, args[0]);
    if (action === 'apply') await themesOf(context).apply(themeId);
    else themesOf(context).preview(themeId);
    await appendActivity(context.settings, context.extensionId, { category: 'theme', action, summary: `${action === 'apply' ? 'Applied' : 'Previewed'} a theme`, metadata: { themeId } }, context.now());
  });

const sendOperation = (kind: 'send' | 'append') =>
  op(['any'], async ({ context, args }) => {
    const text = outgoingText(args[0], kind);
    const sent = await chatsOf(context.chats).send(text);
    await appendActivity(context.settings, context.extensionId, { category: 'message', action: kind, summary: 'Sent a message', metadata: { length: text.length } }, context.now());
    return { sent };
  });

const navigation = (destination: (args: unknown[]) => AppDestination) =>
  op(['any'], async ({ context, args }) => {
    const target = destination(args);
    if (!context.navigate) throw unavailable('App navigation is not available.');
    context.navigate(target);
    await appendActivity(context.settings, context.extensionId, { category: 'ui', action: 'open', summary: `Opened ${target.screen}`, metadata: { section: target.section } }, context.now());
  });

/** A semantic collection command of the backend, for the calling extension. */
function semanticOperation(action: 'upsert' | 'delete' | 'clear' | 'search', extra: (raw: unknown) => Record<string, unknown>) {
  return op(['any'], async ({ context, args }) => {
    if (!context.backend) throw unavailable('Semantic Search is not available.');
    const request = { extensionId: context.extensionId, collection: collectionOf(args[0]), ...extra(args[0]) };
    const answer = await context.backend(`extension_semantic_search_${action}`, request);
    if (action !== 'search') {
      await appendActivity(context.settings, context.extensionId, { category: 'storage', action: `semanticSearch.${action}`, summary: `Semantic Search ${action}`, metadata: { collection: request.collection } }, context.now());
    }
    return answer;
  });
}

function assignmentsOf(context: ExtensionHostContext) {
  if (!context.assignments) throw unavailable('Model assignments are not available.');
  return context.assignments;
}

function grantLists(record: ExtensionRecord) {
  const ids = (predicate: (state: string, required: boolean) => boolean) =>
    record.permissions.filter((grant) => predicate(grant.state, grant.required)).map((grant) => grant.id).sort();
  return {
    granted: ids((state) => state === 'granted'),
    pending: ids((state) => state === 'pending'),
    denied: ids((state) => state === 'denied'),
    revoked: ids((state) => state === 'revoked'),
    unavailable: ids((state) => state === 'unavailable'),
    required: ids((_state, required) => required),
    optional: ids((_state, required) => !required),
  };
}

async function requestPermissions({ context, record, args }: OperationCall, ensure: boolean) {
  const request = readPermissionRequest(args[0]);
  if (ensure) {
    const current = evaluatePermissions(record.permissions, request.permissions);
    if (current.ok) return current;
  }
  const grants = requestedGrants(record, request.permissions, request.reason, context.now().toISOString());
  if (grants !== record.permissions) await context.updateGrants(grants);
  const evaluation = evaluatePermissions(grants, request.permissions);
  if (!ensure) return evaluation;
  if (!evaluation.ok && request.openReview && context.openPermissionReview) {
    context.openPermissionReview();
    return { ...evaluation, reviewOpened: true };
  }
  return evaluation;
}

function triggersOf(context: ExtensionHostContext, missing: string): TriggerServices {
  if (!context.triggers) throw unavailable(missing);
  return context.triggers;
}

const triggerOperations: Record<string, HostOperation> = {
  'triggers.registerProvider': op(['object'], async ({ context, record, args }) => {
    const triggers = triggersOf(context, 'Extension trigger providers are not available.');
    if (!context.registrations) throw unavailable('Extension registrations are not available.');
    const entry = checkedRegistration('triggerProviders', 'triggers.provide', args[0]);
    const undo = triggers.registerProvider(record, entry);
    let id: string;
    try {
      id = context.registrations.hold(undo);
    } catch (error) {
      undo();
      throw error;
    }
    await registeredActivity(context, 'triggerProviders', entry);
    return { id };
  }),
  'triggers.emit': op(['object'], async ({ context, record, args }) => {
    const result = await triggersOf(context, 'Extension trigger events are not available.').emit(record, args[0]);
    await appendActivity(
      context.settings,
      context.extensionId,
      result.accepted
        ? { category: 'job', action: 'emit', summary: 'Sent a task trigger event.' }
        : { category: 'job', action: 'emit', summary: 'A task trigger event could not be used.', metadata: { code: result.code } },
      context.now(),
    );
    return result;
  }),
  'triggers.setHealth': op(['object'], ({ context, record, args }) =>
    triggersOf(context, 'Extension trigger health updates are not available.').setHealth(record, args[0]),
  ),
  'triggers.listSubscriptions': op([], ({ context, record }) =>
    triggersOf(context, 'Extension trigger subscriptions are not available.').listSubscriptions(record),
  ),
  'triggers.resolveOptions': op(['any'], ({ context, record, args }) => {
    const request = readTriggerOptionsRequest(args[0]);
    return context.triggers?.resolveOptions ? context.triggers.resolveOptions(record, request) : { options: [] };
  }),
};

const SURFACE_PERMISSIONS = { dialog: 'ui.dialog', drawer: 'ui.drawer', popup: 'ui.popup', fullView: 'ui.fullView' } as const;

function surfacesOf(context: ExtensionHostContext): SurfaceServices {
  if (!context.surfaces) throw unavailable('Extension UI surfaces are not available.');
  return context.surfaces;
}

/** The kind an update or close names, held to the permission of that kind. */
function surfaceKind(record: ExtensionRecord, raw: unknown): keyof typeof SURFACE_PERMISSIONS {
  const kind = Object.keys(SURFACE_PERMISSIONS).find((candidate) => candidate === raw) as keyof typeof SURFACE_PERMISSIONS | undefined;
  if (!kind) throw invalidArgument('UI surfaces need a known kind.', { kind: String(raw) });
  requirePermission(record, SURFACE_PERMISSIONS[kind]);
  return kind;
}

const openSurface = (kind: keyof typeof SURFACE_PERMISSIONS) =>
  op(['object'], ({ context, record, args }) => surfacesOf(context).open(kind, record, args[0]));

const surfaceOperations: Record<string, HostOperation> = {
  'ui.openDialog': openSurface('dialog'),
  'ui.openDrawer': openSurface('drawer'),
  'ui.openPopup': openSurface('popup'),
  'ui.openFullView': openSurface('fullView'),
  'ui.confirm': op(['any'], async ({ context, record, args }) =>
    confirmResult(await surfacesOf(context).open('dialog', record, confirmRequest(args[0]))),
  ),
  'ui.prompt': op(['any'], async ({ context, record, args }) =>
    promptResult(await surfacesOf(context).open('dialog', record, promptRequest(args[0]))),
  ),
  'ui.pick': op(['any'], async ({ context, record, args }) => {
    const { options, request } = pickRequest(args[0]);
    return pickResult(options, await surfacesOf(context).open('dialog', record, request));
  }),
  'ui.pickModel': op(['any'], async ({ context, record, args }) =>
    pickModelResult(await surfacesOf(context).open('dialog', record, pickModelRequest(args[0]))),
  ),
  'ui.updateSurface': op(['string', 'object'], ({ context, record, args }) =>
    surfacesOf(context).update(surfaceKind(record, args[0]), record, args[1]),
  ),
  'ui.closeSurface': op(['string', 'object'], ({ context, record, args }) =>
    surfacesOf(context).close(surfaceKind(record, args[0]), record, args[1]),
  ),
};

/** Registers an entry for the running instance and answers the id that undoes it. */
const registration = (kind: RegistrationKind, read: (raw: unknown, record: ExtensionRecord) => Contribution) =>
  op(['object'], async ({ context, record, args }) => {
    if (!context.registrations) throw unavailable('Extension registrations are not available.');
    const entry = read(args[0], record);
    const id = context.registrations.add(kind, entry);
    await registeredActivity(context, kind, entry);
    return { id };
  });

function registeredActivity(context: ExtensionHostContext, kind: string, entry: Contribution): Promise<void> {
  return appendActivity(context.settings, context.extensionId, { category: 'contribution', action: `register.${kind}`, summary: `Registered ${entry.id}`, metadata: { contributionId: entry.id } }, context.now());
}

const registrationOperations: Record<string, HostOperation> = {
  'commands.register': registration('commands', commandRegistration),
  'messages.registerPreSendHook': registration('preSendHooks', (raw, record) => {
    const entry = preSendHookRegistration(raw);
    if (entry.mode === 'transform' || entry.mode === 'block') requirePermission(record, 'messages.modify');
    return entry;
  }),
  'messages.registerPostMessageHook': registration('postMessageHooks', postMessageHookRegistration),
  'models.registerVirtualModel': registration('virtualModels', virtualModelRegistration),
  'rules.register': registration('rules', (raw) => checkedRegistration('rules', 'rules.provide', raw)),
  'playbooks.register': registration('playbooks', (raw) => checkedRegistration('playbooks', 'playbooks.provide', raw)),
  'tasks.register': registration('tasks', taskStarterRegistration),
  'ui.unregister': op(['string'], ({ context, args }) => ({ removed: context.registrations?.remove(args[0] as string) ?? false })),
  ...Object.fromEntries(UI_REGISTRATIONS.map(([operation, kind]) => [`ui.${operation}`, registration(kind, uiItemRegistration)])),
  'ui.update': op(['any'], async ({ context, record, args }) => {
    const { kind, permission, patch } = uiItemUpdate(args[0]);
    requirePermission(record, permission);
    if (!context.registrations) throw unavailable('Extension registrations are not available.');
    const declared = record.manifest.contributes[kind].some((entry) => entry.id === patch.id);
    const updated = context.registrations.update(kind, patch, declared);
    if (updated) {
      await appendActivity(context.settings, context.extensionId, { category: 'ui', action: `update.${kind}`, summary: `Updated ${patch.id}`, metadata: { contributionId: patch.id } }, context.now());
    }
    return { updated, id: patch.id };
  }),
};

export const HOST_OPERATIONS: Readonly<Record<string, HostOperation>> = {
  ...registrationOperations,
  ...MODEL_OPERATIONS,
  ...PLATFORM_OPERATIONS,
  ...RESOURCE_OPERATIONS,
  'tasks.openDraft': op(['object'], async ({ context, record, args }) => {
    if (!context.taskDrafts) throw unavailable('Task drafts are not available.');
    const draft = extensionTaskDraft(args[0], { id: record.id, name: record.manifest.name }, context.taskDrafts.base());
    context.taskDrafts.open(draft);
    await appendActivity(context.settings, context.extensionId, { category: 'job', action: 'openDraft', summary: `Opened a task draft: ${draft.label}`, metadata: { command: draft.extensionAction?.command } }, context.now());
    return { opened: true };
  }),
  'platform.getCapabilities': op([], ({ context, record }) => ({
    extensionApiVersion: '1.0.0',
    manifestVersion: 1,
    extension: { id: record.id, name: record.manifest.name, version: record.manifest.version, trustLevel: record.trustLevel },
    permissions: grantLists(record),
    storage: Object.fromEntries(
      (['local', 'chat', 'workspace'] as const).map((scope) => [
        scope,
        { canUse: grantLists(record).granted.includes(`storage.${scope}`), maxValueBytes: STORAGE_MAX_VALUE_BYTES, maxScopeBytes: STORAGE_MAX_SCOPE_BYTES },
      ]),
    ),
    network: { canFetch: grantLists(record).granted.includes('network.fetch'), allowedOrigins: record.manifest.network?.allowedOrigins ?? [] },
    ...fileCapabilities(context, record),
  })),
  'permissions.getState': op([], ({ record }) => record.permissions),
  'permissions.request': op(['object'], (call) => requestPermissions(call, false)),
  'permissions.ensure': op(['object'], (call) => requestPermissions(call, true)),
  'runtime.loadModule': op(['object'], ({ context, args }) => {
    const input = args[0] as Record<string, unknown>;
    if (typeof input.modulePath !== 'string' || typeof input.specifier !== 'string' || !context.loadModule) {
      throw invalidArgument('Extension runtime module imports need literal module paths.');
    }
    return { url: context.loadModule(input.modulePath, input.specifier) };
  }),
  'diagnostics.log': logOperation(),
  ...Object.fromEntries(LEVELS.map((level) => [`diagnostics.${level}`, logOperation(level)])),
  'diagnostics.getLogs': op(['json'], async ({ context, args }) => {
    const limit = clampNumber(isPlainObject(args[0]) ? args[0].limit : undefined, 1, 200, 100);
    return (await readLogs(context.settings, context.extensionId)).slice(-limit);
  }),
  'diagnostics.clear': op([], ({ context }) => context.settings.delete(logKey(context.extensionId))),
  /** Sent by the worker prelude when the extension's code reached for a removed facility. */
  'diagnostics.refused': op(['string'], ({ context, args }) =>
    appendLog(
      context.settings,
      context.extensionId,
      { level: 'warn', source: 'platform', message: `${String(args[0])} is not available to Vesk Tarn extensions.`, data: { facility: args[0] } },
      context.now(),
    ),
  ),
  'events.setSubscriptions': op(['object'], ({ context, args }) => {
    const input = args[0] as Record<string, unknown>;
    const types = Array.isArray(input.types) ? input.types.filter((type): type is string => typeof type === 'string').slice(0, 50) : undefined;
    context.setSubscriptions?.({ active: input.active === true, ...(types ? { types } : {}) });
  }),
  'events.getRecent': op(['json'], ({ context, record, args }) => {
    const limit = clampNumber(isPlainObject(args[0]) ? args[0].limit : undefined, 1, 100, 25);
    return (context.recentEvents?.() ?? []).filter((event) => mayReceive(record, event.type)).slice(-limit);
  }),
  'assets.text': op(['string'], async ({ context, args }) => assetText(await context.packageFiles(), args[0])),
  'assets.json': op(['string'], async ({ context, args }) => assetJson(await context.packageFiles(), args[0])),
  'assets.url': op(['string'], async ({ context, args }) => assetUrl(await context.packageFiles(), args[0])),
  ...triggerOperations,
  ...surfaceOperations,
  ...storageOperations('local'),
  ...storageOperations('chat'),
  ...storageOperations('workspace'),
  'secrets.get': op(['string'], ({ context, args }) => secretValue(vaultOf(context), args[0])),
  'secrets.has': op(['string'], async ({ context, args }) => (await secretValue(vaultOf(context), args[0])) !== null),
  'secrets.keys': op([], ({ context }) => secretKeys(vaultOf(context))),
  'secrets.set': secretChange('set', (vault, [key, value]) => setSecret(vault, key, value)),
  'secrets.remove': secretChange('remove', (vault, [key]) => removeSecret(vault, key)),
  'settings.get': op([], ({ context, record }) => readExtensionSettings(context.settings, record)),
  'settings.set': op(['object'], async ({ context, record, args }) => {
    const result = await replaceExtensionSettings(context.settings, record, args[0]);
    await appendActivity(context.settings, context.extensionId, { category: 'settings', action: 'set', summary: 'Replaced its settings' }, context.now());
    return result;
  }),
  'settings.patch': op(['object'], async ({ context, record, args }) => {
    const result = await patchExtensionSettings(context.settings, record, args[0]);
    await appendActivity(context.settings, context.extensionId, { category: 'settings', action: 'patch', summary: 'Changed its settings' }, context.now());
    return result;
  }),
  'settings.getSchema': op([], ({ record }) => settingsSchema(record)),
  'clipboard.writeText': op(['string'], async ({ context, args }) => {
    if (!context.writeClipboard) throw unavailable('Clipboard writes are not available.');
    await context.writeClipboard(args[0] as string);
    await appendActivity(context.settings, context.extensionId, { category: 'clipboard', action: 'writeText', summary: 'Copied text', metadata: { length: (args[0] as string).length } }, context.now());
  }),
  'notifications.show': showNotification,
  'ui.showToast': showNotification,
  'messages.search': op(['any'], async ({ context, args }) => {
    const request = searchRequest(args[0]);
    if (!context.history) throw unavailable('Chat history search is not available.');
    return context.history.ready() ? searchHits(await context.history.search(request)) : [];
  }),
  'messages.fetchHistory': op(['any'], async ({ context, args }) => {
    const request = fetchRequest(args[0]);
    if (!context.history) throw unavailable('Chat history search is not available.');
    if (!context.history.ready()) return { chatId: request.conversationId, messages: [] };
    return historyWindow(await context.history.fetch(request));
  }),
  'semanticSearch.upsert': semanticOperation('upsert', (raw) => ({ items: upsertItems(raw) })),
  'semanticSearch.delete': semanticOperation('delete', (raw) => ({ ids: deleteIds(raw) })),
  'semanticSearch.clear': semanticOperation('clear', () => ({})),
  'semanticSearch.search': semanticOperation('search', (raw) => searchQuery(raw)),
  'app.open': navigation(([raw]) => readAppTarget(raw)),
  'app.openExtension': navigation(([raw]) => ({ screen: 'extensions', section: readExtensionSection(raw) })),
  'app.openModelAssignments': navigation(() => ({ screen: 'settings', section: 'settings.modelAssignments' })),
  'chats.getCurrent': op([], ({ context }) => currentChat(chatsOf(context.chats))),
  'chats.get': op(['any'], ({ context, args }) => chatById(chatsOf(context.chats), args[0])),
  'chats.list': op(['json'], ({ context, args }) => listChats(chatsOf(context.chats), args[0])),
  'chats.open': op(['any'], async ({ context, args }) => {
    const chats = chatsOf(context.chats);
    const chat = chatById(chats, args[0]);
    if (!chat) throw new ExtensionApiError('NOT_FOUND', 'That chat does not exist.');
    await chats.open(chat.id);
    await appendActivity(context.settings, context.extensionId, { category: 'ui', action: 'openChat', summary: 'Opened a chat' }, context.now());
    return chat;
  }),
  'messages.getActive': op([], ({ context }) => activeMessage(chatsOf(context.chats))),
  'messages.get': op(['any'], ({ context, args }) => messageById(chatsOf(context.chats), args[0])),
  'messages.list': op(['json'], ({ context, args }) => listMessages(chatsOf(context.chats), args[0])),
  'messages.listRecent': op(['json'], ({ context, args }) => listMessages(chatsOf(context.chats), args[0])),
  'messages.send': sendOperation('send'),
  'messages.append': sendOperation('append'),
  'context.getCurrent': op([], ({ context }) => {
    const chats = chatsOf(context.chats);
    const chat = currentChat(chats);
    return { chat, workspace: workspaceOf(chats), providerId: chat?.providerId ?? null, model: chat?.model ?? null };
  }),
  'context.getCurrentChat': op(['json'], ({ context, args }) => currentChatWithMessages(chatsOf(context.chats), args[0])),
  'context.getBrief': op(['json'], ({ context, record, args }) =>
    chatBrief(
      chatsOf(context.chats),
      args[0],
      context.composer?.text().length ?? 0,
      record.permissions.some((grant) => grant.id === 'messages.read' && grant.state === 'granted'),
    ),
  ),
  'context.getCurrentSelection': op([], ({ context }) => {
    if (!context.selection) throw unavailable('Selections are not available.');
    return selectionResult(context.selection.read(), context.activeChatId?.() ?? null);
  }),
  'context.getWorkspace': op([], ({ context }) => workspaceOf(chatsOf(context.chats))),
  'context.getUsage': op([], ({ context }) => contextUsage(chatsOf(context.chats))),
  'models.listAssignments': op([], ({ context, record }) => listAssignments(record, assignmentsOf(context))),
  'models.getStatus': op(['any'], ({ context, record, args }) => assignmentStatus(record, assignmentsOf(context), args[0])),
  'models.setAssignment': op(['any', 'any'], async ({ context, record, args }) => {
    const result = await setAssignment(record, assignmentsOf(context), args[0], args[1]);
    await appendActivity(context.settings, context.extensionId, { category: 'model', action: 'setAssignment', summary: `Set ${result.label}`, metadata: { assignmentId: result.id } }, context.now());
    return result;
  }),
  'models.getCapabilities': op([], ({ context, record }) => modelCapabilities(context, record)),
  'composer.get': op([], ({ context }) => composerState(composerOf(context))),
  'composer.getDraft': op([], ({ context }) => composerState(composerOf(context))),
  'composer.setText': composerChange('setText', (_current, [raw]) => composerText(raw)),
  'composer.setDraft': composerChange('setDraft', (_current, [raw]) => composerText(raw)),
  'composer.replaceDraft': composerChange('replaceDraft', (_current, [raw]) => composerText(raw)),
  'composer.insertText': composerChange('insertText', (current, [raw]) => insertedText(current, raw)),
  'composer.clear': composerChange('clear', () => ''),
  'themes.apply': themeChange('apply'),
  'themes.preview': themeChange('preview'),
  'themes.resetPreview': op([], ({ context }) => themesOf(context).resetPreview()),
  'network.fetch': op(['any'], async ({ context, record, args }) => {
    const prepared = prepareNetworkRequest(record, args[0]);
    const { maxCharacters, wantsJson } = prepared;
    let { request } = prepared;
    if (!context.httpFetch) throw unavailable('Network requests are not available.');
    // The time-out covers every hop together.
    const deadline = context.now().getTime() + request.timeoutMs;
    let answer = await context.httpFetch(request);
    for (let hops = 0; ; hops += 1) {
      const next = redirectedRequest(record, request, answer);
      if (!next) break;
      if (hops === NETWORK_MAX_REDIRECTS) throw unavailable('Network request was redirected too many times.');
      const left = deadline - context.now().getTime();
      if (left <= 0) throw unavailable('Network request timed out.');
      request = { ...next, timeoutMs: left };
      answer = await context.httpFetch(request);
    }
    await appendActivity(context.settings, context.extensionId, { category: 'network', action: request.method, summary: new URL(request.url).origin, metadata: { status: answer.status } }, context.now());
    return networkResult(answer, maxCharacters, wantsJson);
  }),
};
