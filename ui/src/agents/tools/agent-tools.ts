// The agent tools of a chat: list, read, create, change, stop, delete and prompt the agents
// through the agents store, which keeps the window's records and the backend's in step.
import { invoke } from '../../lib/backend';
import type { BuiltinToolRegistration, JsonObject, ToolCall, ToolCallResult } from '../../tools';
import { useAgentsStore } from '../agents-store';
import { useChannelsStore } from '../channels/channels-store';
import { AGENT_TOOL_DEFINITIONS } from './agent-tool-definitions';
import {
  agentSummary,
  bindingFromInput,
  settingsFromInput,
  ToolInputError,
} from './agent-tool-inputs';

const pretty = (value: unknown) => JSON.stringify(value, null, 2);
const textOf = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null);
const agents = () => useAgentsStore.getState();

const answer = (call: ToolCall, content: string, isError = false): ToolCallResult => ({
  toolCallId: call.id,
  content,
  isError,
});

async function findAgent(botId: string) {
  await agents().loadBots();
  return agents().bots.find((bot) => bot.id === botId) ?? null;
}

async function savedChannels() {
  await useChannelsStore.getState().loadChannels();
  return useChannelsStore.getState().connections;
}

const summary = (botId: string, fallback: Parameters<typeof agentSummary>[0]) =>
  agentSummary(agents().bots.find((bot) => bot.id === botId) ?? fallback, agents().names);

type Body = (call: ToolCall, input: JsonObject) => Promise<ToolCallResult>;

const BODIES: Record<string, Body> = {
  async list_bots(call) {
    await agents().loadBots();
    const { bots, names } = agents();
    if (bots.length === 0) return answer(call, 'No active agents.');
    return answer(call, pretty(bots.map((bot) => agentSummary(bot, names))));
  },

  async get_bot(call, input) {
    const botId = textOf(input.bot_id);
    if (!botId) return answer(call, 'get_bot requires bot_id.', true);
    const bot = await findAgent(botId);
    if (!bot) return answer(call, `Agent ${botId} not found.`, true);
    return answer(call, pretty(agentSummary(bot, agents().names)));
  },

  async create_bot(call, input) {
    if (!textOf(input.workspace_path)) return answer(call, 'create_bot requires workspace_path.', true);
    const binding = bindingFromInput(input, null, await savedChannels());
    const settings = settingsFromInput(input);
    if (settings.data_protection_tool_outputs_enabled === undefined) {
      settings.data_protection_tool_outputs_enabled = settings.data_protection_enabled ?? false;
    }
    const created = await agents().createBot({
      ...settings,
      channel_binding: binding,
      name: textOf(input.name),
    });
    return answer(call, pretty(summary(created.id, created)));
  },

  async update_bot(call, input) {
    const botId = textOf(input.bot_id);
    if (!botId) return answer(call, 'update_bot requires bot_id.', true);
    const current = await findAgent(botId);
    if (!current) return answer(call, `Agent ${botId} not found.`, true);
    if ('workspace_path' in input && !textOf(input.workspace_path)) {
      return answer(call, 'update_bot requires a non-empty workspace_path.', true);
    }
    const changes = settingsFromInput(input);
    changes.channel_binding = bindingFromInput(input, current.channel_binding, await savedChannels());
    const name = textOf(input.name);
    const updated = await agents().updateBotConfig(botId, {
      ...changes,
      ...(name ? { name } : {}),
    });
    return answer(call, pretty(summary(botId, updated)));
  },

  async stop_bot(call, input) {
    const botId = textOf(input.bot_id);
    if (!botId) return answer(call, 'stop_bot requires bot_id.', true);
    await agents().stopBot(botId);
    const status = agents().bots.find((bot) => bot.id === botId)?.status ?? 'stopped';
    return answer(call, pretty({ bot_id: botId, status, stopped: true }));
  },

  async delete_bot(call, input) {
    const botId = textOf(input.bot_id);
    if (!botId) return answer(call, 'delete_bot requires bot_id.', true);
    const deleteContainer = input.delete_container === true;
    const bot = await findAgent(botId);
    const name = bot ? agentSummary(bot, agents().names).name : null;
    await agents().deleteBot(botId, { deleteContainer });
    return answer(
      call,
      pretty({ bot_id: botId, name, delete_container: deleteContainer, deleted: true }),
    );
  },

  async enqueue_prompt(call, input) {
    const botId = textOf(input.bot_id);
    const prompt = typeof input.prompt === 'string' && input.prompt.trim() ? input.prompt : null;
    if (!botId || !prompt) return answer(call, 'enqueue_prompt requires bot_id and prompt.', true);
    const queued = await invoke('enqueue_bot_prompt', {
      botId,
      prompt,
      sender: textOf(input.sender),
      senderName: textOf(input.sender_name),
      channelId: textOf(input.channel_id),
      chatId: textOf(input.chat_id),
      conversationId: textOf(input.conversation_id),
      metadata: null,
    });
    return answer(call, pretty(queued));
  },
};

async function run(body: Body | undefined, call: ToolCall): Promise<ToolCallResult> {
  if (!body) return answer(call, `Unknown agent tool: ${call.name}`, true);
  try {
    return await body(call, call.input);
  } catch (error) {
    if (error instanceof ToolInputError) return answer(call, error.message, true);
    throw error;
  }
}

/** The seven agent tools, each with its definition. */
export function agentTools(): BuiltinToolRegistration[] {
  return AGENT_TOOL_DEFINITIONS.map((definition) => ({
    name: definition.name,
    definition,
    backendCommands: ['update_bot_config', 'enqueue_bot_prompt'],
    execute: (call) => run(BODIES[definition.name], call),
  }));
}
