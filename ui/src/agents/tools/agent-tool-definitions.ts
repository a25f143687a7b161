// Model-facing definitions of the agent tools. Descriptions go to the model word for word.
import {
  type JsonObject,
  TOOL,
  type ToolDefinition,
  toolDefinition as definition,
} from '../../tools';

const text = (description?: string) => ({ type: 'string', ...(description ? { description } : {}) });
const flag = (description?: string) => ({ type: 'boolean', ...(description ? { description } : {}) });
const nullable = (type: string, description: string) => ({ type: [type, 'null'], description });
const stringList = (description: string) => ({ type: 'array', items: { type: 'string' }, description });

const agentSettings: JsonObject = {
  name: text('Display name of the agent.'),
  directory_access: {
    type: 'array',
    description: 'Additional directories with read_only or read_write access.',
    items: {
      type: 'object',
      properties: { path: text(), access: { type: 'string', enum: ['read_only', 'read_write'] } },
      required: ['path', 'access'],
    },
  },
  custom_instructions: text('Extra instructions the agent follows.'),
  provider_id: text('Model provider id. Required when the agent is bound to a chat.'),
  model: text('Model id. Required when the agent is bound to a chat.'),
  working_style: text('Working style id.'),
  runtime_id: { type: 'string', enum: ['host', 'container'], description: 'Where its tools run.' },
  approval_mode: { type: 'string', enum: ['guided', 'balanced', 'full'] },
  shell_access_enabled: flag('Allow terminal commands.'),
  container_network_mode: { type: 'string', enum: ['off', 'direct', 'proxy_enforced'] },
  container_network_enabled: flag('Allow network access for container agents.'),
  web_access_enabled: flag('Allow public web fetch and web search.'),
  container_image: nullable('string', 'Custom container image; null for the Vesk Tarn image.'),
  container_environment: {
    type: ['object', 'null'],
    description: 'Extra packages for the Vesk Tarn image. Do not combine with container_image.',
    properties: {
      apt_packages: stringList('System package names.'),
      python_packages: stringList('Python package names.'),
    },
  },
  container_cpu_limit: nullable('number', 'CPU core limit; null for automatic.'),
  container_memory_limit_mb: nullable('integer', 'Memory limit in MB; null for automatic.'),
  data_protection_enabled: flag('Scrub prompts before they go to the model.'),
  data_protection_tool_outputs_enabled: flag('Scrub tool results before they go to the model.'),
  channel_id: text('Saved channel to bind to when several exist.'),
  channel_platform: { type: 'string', enum: ['discord', 'telegram', 'whatsapp'] },
  channel_chat_id: text('Chat the agent answers in.'),
  trigger_word: nullable('string', 'Word that wakes the agent; null clears it.'),
  sender_group_ids: stringList('Sender groups allowed to write to the agent.'),
};

export const AGENT_TOOL_DEFINITIONS: readonly ToolDefinition[] = [
  definition(TOOL.list_bots, 'List the agents with their status, workspace and chat binding.', {}),
  definition(TOOL.get_bot, 'Get the full configuration and state of one agent.', { bot_id: text() }, [
    'bot_id',
  ]),
  definition(
    TOOL.create_bot,
    'Create a new agent for a workspace, optionally bound to a chat of a saved channel.',
    { workspace_path: text('Absolute path to the project workspace.'), ...agentSettings },
    ['workspace_path'],
  ),
  definition(
    TOOL.update_bot,
    'Update an agent. Omitted fields keep their values; null clears the nullable ones.',
    {
      bot_id: text(),
      workspace_path: text('Absolute path to the project workspace.'),
      ...agentSettings,
      clear_channel_binding: flag('Remove the chat binding.'),
    },
    ['bot_id'],
  ),
  definition(
    TOOL.stop_bot,
    'Stop an agent and its queue.',
    { bot_id: text(), delete_container: flag('Defaults to false.') },
    ['bot_id'],
  ),
  definition(TOOL.delete_bot, 'Delete an agent.', { bot_id: text() }, ['bot_id']),
  definition(
    TOOL.enqueue_prompt,
    'Send a prompt to an agent.',
    {
      bot_id: text(),
      prompt: text(),
      sender: text(),
      sender_name: text(),
      channel_id: text(),
      chat_id: text(),
      conversation_id: text(),
    },
    ['bot_id', 'prompt'],
  ),
];
