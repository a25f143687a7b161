// The host context of a running extension in the application window.
import { invoke } from '../../lib/backend';
import { shellFetch } from '../../lib/http';
import { readPackage } from '../registry/package-store';
import { getExtension, updateExtension } from '../../extension-records/registry-store';
import { appSettings } from './app-settings';
import { ExtensionApiError } from '../../extension-records/errors';
import type { NetworkRequest } from './host-context';
import type { HostContextBase } from './runtime-instance';
import { windowSurfaceServices } from '../../surface-slots/window-surfaces';
import { windowModelInference } from './services/window-model-inference';
import type { ChatAccess } from './services/chat-services';
import { useExtensionNavigation } from '../navigation-request';
import { fetchChatHistory, searchChatHistory } from '../../data/chat-history';
import { useStartupStore } from '../../startup';
import { appAssignmentSettings } from '../../models/tasks/app-wiring';
import { readModelAssignments, setModelAssignment } from '../../models/tasks/model-assignments';
import { useProvidersStore } from '../../models/providers/providers-store';
import { chatRuntime, useComposerDrafts } from '../../agent';
import { useConversationsStore } from '../../data/conversations-store';
import { useSettingsStore } from '../../data/settings-store';
import { applyAppearance } from '../../data/theme';
import { useComposerSelection } from '../../models/lists/composer-selection';
import { openWorkspacePath } from '../../data/open-workspace';
import { emptyDraft, useReviewDraftStore, windowTriggerServices } from '../../tasks';
import { readDocumentSelection } from './services/selection';
import { windowSideReply } from './services/window-side-reply';
import { windowLocalModels } from './services/window-local-models';
import { windowFiles } from './services/window-files';
import { extensionJobs } from './services/jobs';
import { createConversation } from '../../data/conversations';
import { showToast } from '../../lib/toasts';
import { offeredModels, readCachedModelList } from '../../models/lists/model-list-cache';

const openConversationId = () => useConversationsStore.getState().activeConversationId;

const chats: ChatAccess = {
  chats: () => useConversationsStore.getState().conversations,
  openChatId: openConversationId,
  openMessages: () => {
    const id = openConversationId();
    return id ? (chatRuntime().assistant.getState().conversations[id]?.messages ?? []) : [];
  },
  open: (chatId) => chatRuntime().openConversation(chatId),
  send: (text, options = {}) =>
    chatRuntime().send(text, options.chatId ? { targetConversationId: options.chatId, activate: options.activate ?? true } : {}),
  create: async ({ draft, switchTo, ...request }) => {
    const created = await createConversation(request);
    await useConversationsStore.getState().loadConversations();
    if (draft !== undefined) useComposerDrafts.getState().set(created.id, draft);
    if (switchTo) await chatRuntime().openConversation(created.id);
    return created.id;
  },
  reveal: (messageId, highlight) => {
    const element = document.querySelector(`[data-message-id="${CSS.escape(messageId)}"]`);
    element?.scrollIntoView({ block: 'center' });
    if (highlight && element instanceof HTMLElement) element.focus({ preventScroll: true });
  },
};

/** The visible providers with the models each offers. */
const availableModels = () =>
  useProvidersStore
    .getState()
    .providers.filter((provider) => !provider.hidden)
    .map((provider) => ({
      providerId: provider.id,
      providerName: provider.name,
      models: offeredModels(provider, readCachedModelList(provider)?.models ?? []),
    }));

const composer = {
  conversationId: openConversationId,
  text: () => useComposerDrafts.getState().byDraft[openConversationId() ?? ''] ?? '',
  setText: (text: string) => useComposerDrafts.getState().set(openConversationId() ?? '', text),
};

const appearance = (themeId: string) => {
  const { theme, fontSize } = useSettingsStore.getState();
  return { themeId, mode: theme, fontSize };
};

const themes = {
  apply: (themeId: string) => useSettingsStore.getState().setThemeId(themeId),
  preview: (themeId: string) => applyAppearance(appearance(themeId)),
  resetPreview: () => applyAppearance(appearance(useSettingsStore.getState().themeId)),
};

async function sendRequest(request: NetworkRequest) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), request.timeoutMs);
  try {
    const response = await shellFetch(request.url, {
      method: request.method,
      headers: request.headers,
      body: request.body ?? null,
      signal: controller.signal,
      // The caller checks each hop against the extension's grant.
      maxRedirections: 0,
    });
    const headers: Record<string, string> = {};
    response.headers.forEach((value, name) => {
      headers[name] = value;
    });
    return { url: response.url, status: response.status, statusText: response.statusText, headers, text: await response.text() };
  } catch (error) {
    if (controller.signal.aborted) throw new ExtensionApiError('UNAVAILABLE', 'Network request timed out.', { url: request.url });
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

export function windowHostContext(extensionId: string): HostContextBase {
  return {
    extensionId,
    record: async () => (await getExtension(extensionId)) ?? null,
    updateGrants: async (grants) => {
      await updateExtension(extensionId, (current) =>
        current ? { ...current, permissions: grants, updatedAt: new Date().toISOString() } : null,
      );
    },
    packageFiles: async () => (await readPackage(extensionId)) ?? [],
    settings: appSettings,
    now: () => new Date(),
    httpFetch: sendRequest,
    triggers: windowTriggerServices,
    surfaces: windowSurfaceServices,
    selection: { read: () => readDocumentSelection(document) },
    taskDrafts: {
      base: () => emptyDraft(useComposerSelection.getState().resolved, openWorkspacePath()),
      open: (draft) => useReviewDraftStore.getState().open(draft),
    },
    activeChatId: openConversationId,
    inferModel: windowModelInference,
    sideReply: windowSideReply,
    localModels: windowLocalModels,
    userFiles: windowFiles,
    composer,
    notify: (request) => void showToast(request.title, request.body ?? null),
    themes,
    chats,
    jobs: extensionJobs,
    revealPath: (path) => invoke('app_reveal_path', { path }),
    availableModels,
    assignments: {
      read: () => readModelAssignments(appAssignmentSettings),
      write: (assignmentId, choice) => setModelAssignment(appAssignmentSettings, assignmentId, choice),
      providerIds: () => useProvidersStore.getState().providers.filter((provider) => !provider.hidden).map((provider) => provider.id),
    },
    history: {
      ready: () => useStartupStore.getState().extensionPlatformReady,
      search: searchChatHistory,
      fetch: fetchChatHistory,
    },
    backend: (command, args) => invoke(command, args as never),
    navigate: (destination) => useExtensionNavigation.getState().open({ ...destination, extensionId }),
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    secrets: {
      load: () => invoke('extension_load_secrets', { extensionId }),
      save: (secrets) => invoke('extension_save_secrets', { extensionId, secrets }),
    },
  };
}
