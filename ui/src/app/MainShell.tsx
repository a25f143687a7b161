import { useCallback, useEffect, useState } from 'react';
import { SurfaceHost, useSurfaceLifecycle } from '../surfaces';
import { chatRuntime, RulesSettings } from '../agent';
import { AgentsScreen, RemoteRoutesSettings, useBotProcessor } from '../agents';
import { useRelayBridge } from '../remote';
import {
  TasksScreen,
  useHistoryIndexRefresh,
  useReviewDraftStore,
  useScheduledJobRunner,
  useTaskNotificationClicks,
} from '../tasks';
import { cardScreen, DavirBlock, type PulseCard, refreshPulseFromTask } from '../davir';
import { MemoryBankScreen, useMemoryReconciler } from '../memory';
import { InboxScreen } from '../inbox';
import { SkillsScreen } from '../skills';
import { ExtensionsScreen, useCatalogLinkStore, useExtensionNavigation } from '../extensions';
import { PlaybooksScreen } from '../playbooks';
import { ToastList } from './ToastList';
import { useStartupStore } from '../startup';
import { MissionControlScreen } from '../mission-control';
import { ChatView } from '../chat';
import { useConversationsStore } from '../data/conversations-store';
import { ProviderForm, ProviderList, useProvidersChangedReload } from '../models/providers';
import { UsageStats } from './settings/UsageStats';
import { ModelAssignmentsSettings } from './settings/ModelAssignmentsSettings';
import { localRuntimeOf, type ProviderConfig } from '../models/providers/provider-types';
import { SecuritySettings } from './settings/SecuritySettings';
import { GeneralSettings } from './settings/GeneralSettings';
import { SettingsView } from './settings/SettingsView';
import { CloudSettings } from './settings/CloudSettings';
import { FolderGrantDialog, RemoteComputersSettings } from '../remote-computers';
import { RemoteWorkspaceScreen, useActiveRemoteSource } from '../remote-workspace';
import { OPEN_CLOUD_SETTINGS_EVENT } from '../account';
import { LocalAiSettings } from './settings/LocalAiSettings';
import { LocalMcpServerSettings } from './settings/LocalMcpServerSettings';
import { McpServersSettings } from './settings/McpServersSettings';
import { ToolsSettings } from './settings/ToolsSettings';
import { ModelInstaller } from '../models/downloads/ModelInstaller';
import { ManagedServicesSettings } from '../models/managed-services/ManagedServicesSettings';
import { DataProtectionSettings } from '../data-protection';
import { isTextField, windowShortcut } from './shortcuts';
import { ServiceUpdateNotice, UpdateButton } from '../updates';
import { ExtensionItems, StatusBar } from '../extension-items';
import { TrellinConnect } from '../trellin';

/**
 * The provider list with one form at a time: a stored provider's opens under its row, a new one's
 * under the list.
 */
function ProvidersSettings() {
  const [editing, setEditing] = useState<ProviderConfig | 'new' | null>(null);
  const [installing, setInstalling] = useState<ProviderConfig | null>(null);
  const close = () => setEditing(null);
  const form = editing && (
    <ProviderForm
      key={editing === 'new' ? 'new' : editing.id}
      initial={editing === 'new' ? undefined : editing}
      onSaved={close}
      onCancel={close}
      onInstallModels={setInstalling}
    />
  );
  const installRuntime = installing && localRuntimeOf(installing);
  return (
    <section className="settings-section" aria-label="Providers">
      <h2>Providers</h2>
      <ProviderList
        onEdit={setEditing}
        editingId={editing && editing !== 'new' ? editing.id : null}
        editor={form}
      />
      {editing === 'new' && form}
      {installing && installRuntime && (
        <div className="provider-models" aria-label={`Models of ${installing.name}`}>
          <h3>Models of {installing.name}</h3>
          <ModelInstaller
            providerId={installing.id}
            runtime={installRuntime}
            baseUrl={installing.baseUrl}
          />
          <button type="button" onClick={() => setInstalling(null)}>
            Close
          </button>
        </div>
      )}
      {!editing && (
        <button type="button" onClick={() => setEditing('new')}>
          Add provider
        </button>
      )}
      <TrellinConnect connectedText="You can now use Trellin models in Tarn." />
    </section>
  );
}

type Screen =
  | 'chat'
  | 'settings'
  | 'agents'
  | 'inbox'
  | 'tasks'
  | 'skills'
  | 'extensions'
  | 'memory'
  | 'playbooks'
  | 'missions';

/** The screens the header opens, in its order; a second click on one goes back to the chat. */
const HEADER_SCREENS: readonly { screen: Exclude<Screen, 'chat' | 'settings'>; label: string; title: string }[] = [
  { screen: 'agents', label: 'Agents', title: 'Agents' },
  { screen: 'inbox', label: 'Inbox', title: 'Inbox' },
  { screen: 'tasks', label: 'Tasks', title: 'Tasks' },
  { screen: 'playbooks', label: 'Playbooks', title: 'Playbooks' },
  { screen: 'skills', label: 'Skills', title: 'Skills' },
  { screen: 'extensions', label: 'Extensions', title: 'Extensions' },
  { screen: 'memory', label: 'Memory', title: 'Memory Bank' },
  { screen: 'missions', label: 'Missions', title: 'Mission Control' },
];

function replyRunningIn(conversationId: string): boolean {
  const view = chatRuntime().assistant.getState().conversations[conversationId];
  return (view?.assistantState ?? 'idle') !== 'idle';
}

/** The main screen: header, conversation area, agents and settings, with the window's shortcuts. */
export function MainShell() {
  const [screen, setScreen] = useState<Screen>('chat');
  const settingsOpen = screen === 'settings';
  const setSettingsOpen = (open: boolean) => setScreen(open ? 'settings' : 'chat');
  useBotProcessor(true);
  useRelayBridge(true);
  useScheduledJobRunner(useStartupStore((state) => state.automationReady), refreshPulseFromTask);
  useHistoryIndexRefresh(true);
  useMemoryReconciler(true);
  useProvidersChangedReload();
  const remoteSource = useActiveRemoteSource();
  useTaskNotificationClicks(useCallback(() => setScreen('chat'), []));
  const openDavirCard = useCallback((card: PulseCard) => {
    const { targetView, targetId } = card.action;
    if (targetView === 'conversation' && targetId) useConversationsStore.getState().setActiveConversation(targetId);
    setScreen(cardScreen(card.action));
  }, []);
  const extensionNavigation = useExtensionNavigation((state) => state.request);
  useEffect(() => {
    if (!extensionNavigation) return;
    setScreen(extensionNavigation.screen);
    useExtensionNavigation.getState().clear();
  }, [extensionNavigation]);
  const linkedCatalogEntry = useCatalogLinkStore((state) => state.entryId);
  useEffect(() => {
    if (linkedCatalogEntry) setScreen('extensions');
  }, [linkedCatalogEntry]);
  const reviewDraft = useReviewDraftStore((state) => state.draft);
  useEffect(() => {
    if (reviewDraft) setScreen('tasks');
  }, [reviewDraft]);

  // On the window, so that a key the page's own controls take (Escape closing a panel or a
  // dialog) has been handled, and marked so, before it could count as a shortcut.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const activeId = useConversationsStore.getState().activeConversationId;
      const shortcut = windowShortcut(event, {
        settingsOpen,
        inField: isTextField(event.target),
        replyRunning: screen === 'chat' && activeId !== null && replyRunningIn(activeId),
      });
      if (!shortcut) return;
      event.preventDefault();
      if (shortcut === 'new_chat') {
        setScreen('chat');
        void chatRuntime()
          .newConversation()
          .catch((error: unknown) => console.error('[app] failed to start a new chat', error));
      } else if (shortcut === 'stop_reply') {
        if (activeId) chatRuntime().assistant.getState().cancelStream(activeId);
      } else {
        setSettingsOpen(shortcut === 'open_settings');
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [screen, settingsOpen]);

  useEffect(() => {
    const openCloud = () => {
      setScreen('settings');
      requestAnimationFrame(() => document.getElementById('cloud-settings')?.scrollIntoView());
    };
    window.addEventListener(OPEN_CLOUD_SETTINGS_EVENT, openCloud);
    return () => window.removeEventListener(OPEN_CLOUD_SETTINGS_EVENT, openCloud);
  }, []);

  useSurfaceLifecycle(screen);

  return (
    <div className="main-shell" data-screen="main">
      <header className="main-header">
        <h1>Vesk Tarn</h1>
        <UpdateButton />
        {HEADER_SCREENS.map(({ screen: target, label, title }) => (
          <button
            key={target}
            type="button"
            className={`main-header__${target}`}
            aria-pressed={screen === target}
            title={screen === target ? 'Back to the chat' : title}
            onClick={() => setScreen((current) => (current === target ? 'chat' : target))}
          >
            {label}
          </button>
        ))}
        <ExtensionItems surface="titleBar" />
        <button
          type="button"
          className="main-header__settings"
          aria-pressed={settingsOpen}
          title={settingsOpen ? 'Back to the chat (Esc)' : 'Settings (Ctrl+,)'}
          onClick={() => setSettingsOpen(!settingsOpen)}
        >
          Settings
        </button>
      </header>
      <ServiceUpdateNotice />
      {settingsOpen ? (
        <SettingsView onBack={() => setSettingsOpen(false)}>
          <GeneralSettings />
          <CloudSettings />
          <RemoteComputersSettings />
          <ProvidersSettings />
          <ModelAssignmentsSettings />
          <RulesSettings />
          <RemoteRoutesSettings />
          <SecuritySettings />
          <UsageStats />
          <LocalAiSettings />
          <ToolsSettings />
          <McpServersSettings />
          <LocalMcpServerSettings />
          <ManagedServicesSettings />
          <DataProtectionSettings />
        </SettingsView>
      ) : screen === 'inbox' ? (
        <main className="conversation-area">
          <InboxScreen onOpenChat={() => setScreen('chat')} />
        </main>
      ) : screen === 'tasks' ? (
        <main className="conversation-area">
          <TasksScreen briefing={<DavirBlock onOpen={openDavirCard} />} />
        </main>
      ) : screen === 'skills' ? (
        <main className="conversation-area">
          <SkillsScreen />
        </main>
      ) : screen === 'playbooks' ? (
        <main className="conversation-area">
          <PlaybooksScreen onOpenChat={() => setScreen('chat')} />
        </main>
      ) : screen === 'extensions' ? (
        <main className="conversation-area">
          <ExtensionsScreen onOpenChat={() => setScreen('chat')} />
        </main>
      ) : screen === 'memory' ? (
        <main className="conversation-area">
          <MemoryBankScreen />
        </main>
      ) : screen === 'missions' ? (
        <main className="conversation-area">
          <MissionControlScreen />
        </main>
      ) : screen === 'agents' ? (
        <main className="conversation-area">
          <AgentsScreen onOpenChat={() => setScreen('chat')} />
        </main>
      ) : (
        <main className="conversation-area">{remoteSource ? <RemoteWorkspaceScreen {...remoteSource} /> : <ChatView />}</main>
      )}
      <StatusBar />
      <ToastList />
      <FolderGrantDialog />
      <SurfaceHost />
    </div>
  );
}
