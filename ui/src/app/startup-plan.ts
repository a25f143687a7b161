// What the staged start does, by stage. Subsystems that this build does not have yet take no
// step here; their modules add their own steps when they arrive.
import { chatRuntime } from '../agent';
import { useAgentsStore, useChannelsStore } from '../agents';
import { invoke } from '../lib/backend';
import { useConversationsStore } from '../data/conversations-store';
import { listSenderGroups } from '../data/sender-groups';
import { startExtensionRuntimes } from '../extensions';
import { startExtensionAppEvents } from './extension-events';
import { refreshModelContextCatalog } from '../models/budget/context-catalog';
import { connectComputerUse, reconnectMcpServers } from '../tools';
import { useSettingsStore } from '../data/settings-store';
import { useGlobalShortcutsStore } from '../shortcuts';
import { discoverWorkspaceSkills } from '../skills';
import { loadRemoteSources, restoreDirectSharing } from '../remote-computers';
import { pushSecurityPolicies, pushSenderGroupPolicy } from '../security';
import { type ReadinessFlag, type StartStage, useStartupStore } from '../startup';

function idle(delayMs: number, idleLimitMs: number) {
  return { kind: 'idle', delayMs, idleLimitMs } as const;
}

const setReady = (flag: ReadinessFlag) => ({
  run: () => useStartupStore.getState().setReady(flag),
});

export function buildStartupPlan(): StartStage[] {
  return [
    {
      timing: { kind: 'frame' },
      steps: [
        {
          name: 'enable-background-work',
          run: () =>
            invoke('sync_set_background_work_enabled', { enabled: true }).catch(() => undefined),
        },
        { name: 'load-conversations', run: () => useConversationsStore.getState().loadConversations() },
        { name: 'open-chat', run: () => chatRuntime().startUp() },
      ],
    },
    {
      timing: { kind: 'frame-then-delay', delayMs: 120 },
      steps: [
        {
          name: 'start-frontend-listeners',
          run: async () => {
            await useAgentsStore.getState().startListening();
            await useChannelsStore.getState().startListening();
          },
        },
        { name: 'load-global-shortcuts', run: () => useGlobalShortcutsStore.getState().load() },
        {
          name: 'sync-sender-policy',
          run: async () => pushSenderGroupPolicy(await listSenderGroups()),
        },
        { name: 'load-sources', run: loadRemoteSources },
        { name: 'restore-direct-sharing', run: restoreDirectSharing },
        { name: 'apply-security-policies', run: pushSecurityPolicies },
      ],
    },
    {
      timing: idle(500, 2000),
      steps: [
        {
          name: 'discover-skills',
          run: async () => {
            useStartupStore.getState().setDiscoveredSkills(await discoverWorkspaceSkills());
          },
        },
        setReady('skillsInitialized'),
      ],
    },
    {
      timing: idle(900, 2500),
      steps: [{ name: 'refresh-model-context-catalog', run: refreshModelContextCatalog }],
    },
    { timing: idle(1200, 2500), steps: [setReady('automationReady')] },
    {
      timing: idle(1400, 3000),
      steps: [
        {
          name: 'start-extensions',
          run: async () => {
            await startExtensionRuntimes();
            startExtensionAppEvents();
          },
        },
        setReady('extensionPlatformReady'),
      ],
    },
    {
      timing: idle(1600, 3500),
      steps: [
        { name: 'restore-bots', run: () => useAgentsStore.getState().loadBots() },
        { name: 'reconnect-channels', run: () => useChannelsStore.getState().reconnectChannels() },
        { name: 'reconnect-mcp-servers', run: reconnectMcpServers },
      ],
    },
    { timing: idle(2000, 3500), steps: [setReady('syncReady')] },
    {
      timing: idle(2400, 4000),
      steps: [
        {
          name: 'connect-computer-use',
          run: () =>
            useSettingsStore.getState().flags.computer_use_enabled ? connectComputerUse() : undefined,
        },
      ],
    },
  ];
}
