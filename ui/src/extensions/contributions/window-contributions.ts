// Puts the active extensions' contributions where the window consumes them, and takes them away
// again: after every registry change the lists are collected anew and handed to the tool catalog,
// the send pipeline, the model pickers, the agent dialog, the themes, Davir, the task library and the
// system prompt.
import {
  type AgentKnowledgeProvider,
  chatGrantScopes,
  chatRuntime,
  hasProjectFolder,
  type KnowledgeProviders,
  type KnowledgeScope,
  type MilestoneNotifier,
  readTurnRules,
  SCOPE_LIST_LIMIT,
  sendContributions,
  setAgentHarnessRenderer,
  setAgentKnowledgeProviders,
  type SlashCommandReply,
  TURN_RULES_SETTING_KEY,
  useChatNotice,
  useComposerDrafts,
} from '../../agent';
import { useConversationsStore } from '../../data/conversations-store';
import { setExtensionLocalModels } from '../../models/lists/extension-local-models';
import { getSetting, setSetting } from '../../data/settings';
import { setContributedExtensionItems } from '../../davir';
import { publishExtensionStarters } from '../../tasks';
import { openItemView, windowSurfaceServices } from '../../surface-slots/window-surfaces';
import { closeUi, endLoading } from '../../surface-slots/surface-store';
import { extensionToolRegistry } from '../../tools';
import type { ExtensionPermission } from '../../extension-records/manifest/permissions';
import { type ExtensionRecord, grantedPermissions, isActive } from '../../extension-records/records';
import { EXTENSIONS_CHANGED_EVENT, getExtension, listExtensions, updateExtension } from '../../extension-records/registry-store';
import { appSettings } from '../runtime/app-settings';
import { appendLog } from '../runtime/extension-log';
import { runtimeRegistrations } from '../runtime/registrations';
import { declaredLocalModels } from '../runtime/services/local-models';
import { ACTIVE_HARNESS_SETTING, harnessRenderer, readActiveHarness, storedHarness } from './agent-harness';
import { collectContributions, type ContextProvider, type ContributedTool, type ExtensionContributions, type PostMessageHook } from './collect';
import { type ActionServices, readCommandResult, runCommandActions } from './command-result';
import { milestoneRole, runPostMessageHooks } from './post-message';
import { listProviderScopes, runContextProviders } from './context-providers';
import { type ContributionInvoker, errorText, type FailureRecorder, isRecord } from './invoke';
import { runPreSendHooks } from './pre-send';
import { syncPlaybooks } from './playbooks-sync';
import { syncedRules } from './rules-sync';
import { offerExtensionThemes } from './themes';
import { activateUiItem, type UiItem } from './ui-items';
import { type WhenFacts, whenHolds } from './when';
import { showToast } from '../../lib/toasts';

type RunExtensionCommand = (extensionId: string, command: string, args: unknown[]) => Promise<unknown>;

/** Runs an extension's command; the runtime's, once the runtimes start the contributions. */
let runExtensionCommand: RunExtensionCommand = async (extensionId) => {
  throw new Error(`Extension "${extensionId}" is not active.`);
};

/** Calls the extension's code only while it is active and holds `permission`. */
function invokerNeeding(permission: ExtensionPermission): ContributionInvoker {
  return async (extensionId, command, args) => {
    const record = await getExtension(extensionId);
    if (!record || !isActive(record) || !grantedPermissions(record).includes(permission)) {
      throw new Error(`Extension "${extensionId}" is not active.`);
    }
    return runExtensionCommand(extensionId, command, args);
  };
}

const recordFailure: FailureRecorder = (extensionId, message, data) => {
  void appendLog(appSettings, extensionId, { level: 'error', source: 'platform', message, data }, new Date()).catch(() => undefined);
  void updateExtension(extensionId, (current) => (current ? { ...current, lastError: `${message} ${String(data.error ?? '')}`.trim() } : null)).catch(
    () => undefined,
  );
};

/** What `when` expressions see while a message of `conversationId` is being sent. */
function sendFacts(conversationId: string, workspacePath: string | null): WhenFacts {
  const messages = chatRuntime().assistant.getState().conversations[conversationId]?.messages ?? [];
  return {
    chatActive: true,
    chatHasMessages: messages.length > 0,
    messageRole: messages[messages.length - 1]?.role ?? null,
    composerCanEdit: true,
    composerHasText: true,
    composerFocused: true,
    composerHasSelection: false,
    workspaceOpen: hasProjectFolder({ id: conversationId, workspacePath }),
    view: 'chat',
  };
}

const shownFor = <T extends { when?: string }>(list: readonly T[], facts: WhenFacts) => list.filter((item) => whenHolds(item.when, facts));

const openDraftKey = () => useConversationsStore.getState().activeConversationId ?? '';

const windowActions: ActionServices = {
  composerText: () => useComposerDrafts.getState().byDraft[openDraftKey()] ?? '',
  setComposerText: (text) => useComposerDrafts.getState().set(openDraftKey(), text),
  sendMessage: (text) => chatRuntime().send(text),
  notify: (request) => useChatNotice.getState().show(request.body ? `${request.title} ${request.body}` : request.title),
  copyText: (text) => navigator.clipboard.writeText(text),
};

/** The window's actions for one extension's answer; its surfaces open in the window's slots. */
const actionsFor = (record: ExtensionRecord): ActionServices => ({
  ...windowActions,
  openUi: (kind, request) => void windowSurfaceServices.open(kind, record, request),
});

/** Reads and runs a command's answer; the permissions are those the extension holds now. */
async function runAnswer(extension: { id: string; name: string }, answer: unknown) {
  const record = await getExtension(extension.id);
  const result = readCommandResult(answer, new Set(record ? grantedPermissions(record) : []));
  if (result && record) await runCommandActions(result.actions, extension, actionsFor(record));
  return result;
}

/** A post-message hook's answer: its actions run and its message shows as a notice. */
async function handleHookAnswer(hook: PostMessageHook, answer: unknown): Promise<void> {
  const result = await runAnswer({ id: hook.extensionId, name: hook.extensionName }, answer);
  if (result?.message) useChatNotice.getState().show(result.message);
}

/** Clicking a window item: its command's answer is handled as any command answer; its message shows as a toast. */
export async function activateWindowUiItem(item: UiItem, context: Record<string, unknown> = {}): Promise<void> {
  await activateUiItem(item, context, {
    invoke: invokerNeeding(item.permission),
    handleAnswer: async (_item, answer) => {
      const result = await runAnswer({ id: item.extensionId, name: item.extensionName }, answer);
      if (result?.message) showToast(result.message);
    },
    openView: async (_item, request) => {
      const record = await getExtension(item.extensionId);
      if (record) void openItemView(record, request);
    },
    endLoading: (_item, viewId) => endLoading('fullView', viewId, item.extensionId),
    closeView: (_item, viewId, result) => void closeUi('fullView', { id: viewId, extensionId: item.extensionId, result }),
    recordFailure,
    showError: (_item, message) => useChatNotice.getState().show(message),
  });
}

function milestoneNotifier(hooks: readonly PostMessageHook[]): MilestoneNotifier | null {
  if (hooks.length === 0) return null;
  const invoke = invokerNeeding('messages.hooks');
  return (milestone) => {
    const facts = { ...sendFacts(milestone.conversationId, milestone.workspacePath), messageRole: milestoneRole(milestone.phase) };
    void runPostMessageHooks(hooks, milestone, facts, invoke, recordFailure, handleHookAnswer);
  };
}

async function runSlashCommand(list: ExtensionContributions['commands'], content: string): Promise<SlashCommandReply | null> {
  const match = /^\/(\S+)(?:\s+([\s\S]*))?$/.exec(content.trim());
  const command = match ? list.find((candidate) => candidate.name === match[1]?.toLowerCase()) : undefined;
  if (!match || !command) return null;
  const args = match[2]?.trim();
  const reply = (content: string, error?: string): SlashCommandReply => ({
    command: command.name,
    title: command.label ?? command.name,
    content,
    ...(error ? { error } : {}),
  });
  try {
    const answer = await invokerNeeding('commands.provide')(command.extensionId, command.command, [
      { source: 'slash', command: command.name, ...(args ? { args } : {}) },
    ]);
    const result = await runAnswer({ id: command.extensionId, name: command.extensionName }, answer);
    return reply(result?.message ?? '');
  } catch (error) {
    recordFailure(command.extensionId, 'Extension command failed.', { command: command.command, contribution: command.contributionId, error: errorText(error) });
    return reply('', errorText(error));
  }
}

function knowledgeProviders(list: readonly ContextProvider[]): KnowledgeProviders | null {
  if (list.length === 0) return null;
  const invoke = invokerNeeding('context.provide');
  return {
    forConversation: () => list.filter((provider) => provider.mode === 'automatic').map((provider) => provider.id),
    scoped: (ids) =>
      list
        .filter((provider) => ids.includes(provider.id) && provider.scopeSelection?.required)
        .map((provider) => ({
          id: provider.id,
          label: provider.label ?? provider.extensionName,
          extensionId: provider.extensionId,
          allowChat: provider.scopeSelection?.allowChat ?? true,
          listScopes: async (conversationId) => {
            const request = { owner: { type: 'conversation', id: conversationId }, reason: 'chat.send', limit: SCOPE_LIST_LIMIT };
            const scopes = await listProviderScopes([provider], request, invoke, recordFailure);
            return (scopes[provider.id] ?? []).map(readScope).filter((scope): scope is KnowledgeScope => scope !== null);
          },
        })),
    run: async (ids, request, selectedScopes) =>
      runContextProviders(
        shownFor(list, sendFacts(request.conversationId, request.workspacePath)).filter((provider) => ids.includes(provider.id)),
        request,
        invoke,
        recordFailure,
        { selectedScopes: selectedScopes ?? (await chatGrantScopes(request.conversationId).catch(() => ({}))), scopeGrant: 'chat' },
      ),
  };
}

function readScope(raw: unknown): KnowledgeScope | null {
  if (!isRecord(raw) || typeof raw.id !== 'string' || typeof raw.label !== 'string') return null;
  return {
    id: raw.id,
    label: raw.label,
    ...(typeof raw.description === 'string' ? { description: raw.description } : {}),
    ...(raw.suggested === true ? { suggested: true } : {}),
    ...(raw.disabled === true ? { disabled: true } : {}),
    ...(raw.unavailable === true ? { unavailable: true } : {}),
    ...(typeof raw.sensitivity === 'string' ? { sensitivity: raw.sensitivity } : {}),
  };
}

function agentProviders(list: readonly ContextProvider[], tools: readonly ContributedTool[]): AgentKnowledgeProvider[] {
  const invoke = invokerNeeding('context.provide');
  return list
    .filter((provider) => provider.scopesCommand)
    .map((provider) => ({
      key: provider.id,
      label: provider.label ?? provider.extensionName,
      extensionId: provider.extensionId,
      agentsAllowed: provider.scopeSelection?.allowAgent ?? true,
      contributesTools: tools.some((tool) => tool.extensionId === provider.extensionId),
      listScopes: async (request) => {
        const scopes = await listProviderScopes([provider], request, invoke, recordFailure);
        return (scopes[provider.id] ?? []).map(readScope).filter((scope): scope is KnowledgeScope => scope !== null);
      },
      run: ({ selectedScopes, ...request }) =>
        runContextProviders([provider], request, invoke, recordFailure, { selectedScopes: { [provider.id]: selectedScopes }, scopeGrant: 'agent' }),
    }));
}

function publish(contributions: ExtensionContributions, activeHarness: string | null): void {
  extensionToolRegistry.setTools(
    contributions.tools.map((tool) => ({
      extensionId: tool.extensionId,
      extensionName: tool.extensionName,
      contributionId: tool.contributionId,
      toolName: tool.toolName,
      ...(tool.overrides ? { overrides: tool.overrides } : {}),
      priority: tool.priority,
      description: tool.description ?? '',
      inputSchema: tool.inputSchema as never,
      command: tool.command,
    })),
  );
  extensionToolRegistry.setInvoker(invokerNeeding('tools.provide'));
  sendContributions.setInvoker(invokerNeeding('models.provide'));
  sendContributions.setVirtualModels(
    contributions.virtualModels.map((model) => ({
      id: model.id,
      label: model.label ?? model.id,
      group: model.group,
      ...(model.description ? { description: model.description } : {}),
      extension: { extensionId: model.extensionId, command: model.command },
    })),
  );
  sendContributions.setKnowledgeProviders(knowledgeProviders(contributions.contextProviders));
  setAgentKnowledgeProviders(agentProviders(contributions.contextProviders, contributions.tools));
  const hooks = contributions.preSendHooks;
  sendContributions.setPreSendCheck(
    hooks.length === 0
      ? null
      : (input) =>
          runPreSendHooks(shownFor(hooks, sendFacts(input.conversationId, input.workspacePath)), input, invokerNeeding('messages.hooks'), recordFailure),
  );
  sendContributions.setMilestoneNotifier(milestoneNotifier(contributions.postMessageHooks));
  const commands = contributions.commands;
  sendContributions.setSlashCommands(
    commands.map((command) => ({
      name: command.name,
      description: command.description ?? command.name,
      ...(command.argumentHint ? { argumentHint: command.argumentHint } : {}),
    })),
    commands.length === 0 ? null : (content) => runSlashCommand(commands, content),
  );
  offerExtensionThemes(contributions.themes);
  setContributedExtensionItems(contributions.pulseItems);
  const harness = contributions.agentHarnesses.find((candidate) => candidate.id === activeHarness) ?? null;
  setAgentHarnessRenderer(
    harness
      ? harnessRenderer(harness, invokerNeeding('agent.behavior'), recordFailure, (extensionId, use) => {
          void updateExtension(extensionId, (current) => {
            if (!current) return null;
            const { lastError: _cleared, ...rest } = current;
            return {
              ...rest,
              agentHarnessUseCount: (current.agentHarnessUseCount ?? 0) + 1,
              lastAgentHarnessUsedAt: new Date().toISOString(),
              lastAgentHarnessContributionId: use.contributionId,
              lastAgentHarnessDurationMs: use.durationMs,
            };
          }).catch(() => undefined);
        })
      : null,
  );
}

let latest: ExtensionContributions = collectContributions([]);
let activeHarnessId: string | null = null;
const listeners = new Set<() => void>();

/** The contributions as last collected. */
export function currentContributions(): ExtensionContributions {
  return latest;
}

/** The chosen assistant behaviour while it is still offered; null for the built-in one. */
export function activeAgentHarness(): string | null {
  return latest.agentHarnesses.some((harness) => harness.id === activeHarnessId) ? activeHarnessId : null;
}

/** Chooses an offered assistant behaviour, or the built-in one for null. */
export async function setActiveAgentHarness(id: string | null): Promise<void> {
  const harness = latest.agentHarnesses.find((candidate) => candidate.id === id) ?? null;
  await setSetting(ACTIVE_HARNESS_SETTING, storedHarness(harness));
  await refreshContributions();
}

export function watchContributions(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Writes the extensions' rules into the turn-rule store when they changed. */
async function syncRules(records: Parameters<typeof syncedRules>[1]): Promise<void> {
  const stored = await readTurnRules();
  // Failures are only logged here: recording them changes the registry, which syncs again.
  const next = syncedRules(stored, records, new Date().toISOString(), (extensionId, message, data) =>
    console.warn(`[extensions] ${extensionId}: ${message}`, data),
  );
  if (JSON.stringify(next) !== JSON.stringify(stored)) await setSetting(TURN_RULES_SETTING_KEY, next);
}

export async function refreshContributions(): Promise<void> {
  const [installed, active] = await Promise.all([listExtensions(), getSetting(ACTIVE_HARNESS_SETTING).catch(() => null)]);
  const records = runtimeRegistrations.apply(installed);
  await syncRules(records).catch((error: unknown) => console.warn('[extensions] failed to synchronise rules', error));
  await syncPlaybooks(records).catch((error: unknown) => console.warn('[extensions] failed to synchronise playbooks', error));
  latest = collectContributions(records);
  publishExtensionStarters(records);
  setExtensionLocalModels(
    records
      .filter((record) => record.enabled)
      .flatMap((record) => declaredLocalModels(record).map((model) => ({ runtime: model.runtime, modelId: model.model }))),
  );
  activeHarnessId = readActiveHarness(active);
  publish(latest, activeHarnessId);
  for (const listener of listeners) listener();
}

let started = false;

/** Collects now and after every registry change. */
export function startContributions(runCommand: RunExtensionCommand): Promise<void> {
  runExtensionCommand = runCommand;
  if (!started) {
    started = true;
    const refresh = () => {
      void refreshContributions().catch((error: unknown) => console.warn('[extensions] failed to collect contributions', error));
    };
    window.addEventListener(EXTENSIONS_CHANGED_EVENT, refresh);
    runtimeRegistrations.watch(refresh);
  }
  return refreshContributions();
}
