// The application's Data Protection: the backend commands, the stored statistics, window events.
import { readConversationAgentSwitches, readConversationFlags } from '../data/bot-conversations';
import { getSetting, setSetting } from '../data/settings';
import { useSettingsStore } from '../data/settings-store';
import { invoke } from '../lib/backend';
import { appModelTaskDeps } from '../models/tasks/app-wiring';
import { agentChatProtection } from './agent-chat-protection';
import { redactAll } from './model-task-protection';
import { DataProtection } from './protection';
import type { ProtectionChoice } from './send-protection';
import { chatEvidenceTasks, protectedModelTasks, type ChatProtection } from './task-deps-protection';
import { normalizeDataProtectionStats, type DataProtectionStats } from './stats';

export const DATA_PROTECTION_STATS_KEY = 'data_protection_stats';
export const DATA_PROTECTION_SERVICE_CHANGED_EVENT = 'vesktarn:data-protection-service-changed';
export const DATA_PROTECTION_STATS_CHANGED_EVENT = 'vesktarn:data-protection-stats-changed';

export const appDataProtection = new DataProtection({
  status: () => invoke('data_protection_status'),
  redact: (text) => invoke('data_protection_redact_text', { text }),
  readStats: () => getSetting(DATA_PROTECTION_STATS_KEY),
  async writeStats(stats) {
    await setSetting(DATA_PROTECTION_STATS_KEY, stats);
    window.dispatchEvent(
      new CustomEvent<DataProtectionStats>(DATA_PROTECTION_STATS_CHANGED_EVENT, { detail: stats }),
    );
  },
  now: () => new Date(),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
});

export async function getDataProtectionStats(): Promise<DataProtectionStats> {
  return normalizeDataProtectionStats(await getSetting(DATA_PROTECTION_STATS_KEY));
}

/** True only when the tool-output setting is stored as true. */
export async function getDataProtectionToolOutputsEnabled(): Promise<boolean> {
  return (await getSetting('data_protection_tool_outputs_filter_enabled').catch(() => null)) === true;
}

export function notifyDataProtectionServiceChanged(): void {
  window.dispatchEvent(new Event(DATA_PROTECTION_SERVICE_CHANGED_EVENT));
}

/** Calls `listener` each time the service was installed, updated or removed; answers the unsubscribe. */
export function onDataProtectionServiceChanged(listener: () => void): () => void {
  window.addEventListener(DATA_PROTECTION_SERVICE_CHANGED_EVENT, listener);
  return () => window.removeEventListener(DATA_PROTECTION_SERVICE_CHANGED_EVENT, listener);
}

/** The tool-output redactor of the agent loop: the redacted text, or the service's error. */
export const redactToolOutputText = async (text: string, signal?: AbortSignal) =>
  (await appDataProtection.protectToolOutput(text, { signal })).redacted_text;

/** The agent loop's redactor of what the user writes during a protected turn: all or none. */
export const redactPromptTexts = (texts: readonly string[], signal?: AbortSignal) =>
  redactAll(appDataProtection, texts, signal);

/** What the window's switches protect now. */
export function windowProtectionChoice(): ProtectionChoice {
  const { flags } = useSettingsStore.getState();
  return {
    prompts: flags.data_protection_prompt_filter_enabled,
    toolOutputs: flags.data_protection_tool_outputs_filter_enabled,
    keepOriginals: flags.data_protection_persist_originals_for_reveal,
  };
}

export const windowDataProtection = { choice: windowProtectionChoice, protection: appDataProtection };

/** The one-shot tasks that read what the user wrote: redacted while prompts are protected. */
export const appProtectedModelTasks = protectedModelTasks(
  appModelTaskDeps,
  appDataProtection,
  () => windowProtectionChoice().prompts,
);

/** What a conversation protects: the window's switches, or what it protects as an agent's chat. */
export async function conversationProtection(conversationId: string | null | undefined): Promise<ChatProtection> {
  const window = windowProtectionChoice();
  const [own, agent] = conversationId
    ? await Promise.all([readConversationFlags(conversationId), readConversationAgentSwitches(conversationId)])
    : [null, null];
  const chat = agentChatProtection(own, agent);
  return { prompts: window.prompts || chat.prompts, toolOutputs: window.toolOutputs || chat.toolOutputs };
}

/** The playbook tasks that read a chat back: redacted as the chat or a protected run in it asks. */
export const appChatEvidenceTasks = chatEvidenceTasks(appModelTaskDeps, appDataProtection, conversationProtection);

export const conversationProtectsPrompts = async (conversationId: string | undefined) =>
  (await conversationProtection(conversationId)).prompts;
