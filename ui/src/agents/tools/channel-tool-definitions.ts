// Model-facing definitions of the channel and sender-group tools, word for word.
import { TOOL, type ToolDefinition, toolDefinition as definition } from '../../tools';

const text = (description?: string) => ({ type: 'string', ...(description ? { description } : {}) });
const nullableText = (description: string) => ({ type: ['string', 'null'], description });
const platform = { type: 'string', enum: ['discord', 'telegram', 'whatsapp'] };
const channelId = text('Id of a saved channel.');
const chatId = text('Chat on that channel, e.g. a Telegram chat id.');

export const CHANNEL_TOOL_DEFINITIONS: readonly ToolDefinition[] = [
  definition(TOOL.list_channels, 'List the saved chat channels with their connection status.'),
  definition(
    TOOL.add_channel,
    'Save a new chat channel (Discord, Telegram or WhatsApp) without connecting it.',
    {
      name: text('Display name.'),
      platform,
      token: text('Bot token; required for Discord and Telegram, not needed for WhatsApp.'),
    },
    ['name', 'platform'],
  ),
  definition(TOOL.connect_channel, 'Connect a saved chat channel.', { channel_id: channelId }, [
    'channel_id',
  ]),
  definition(TOOL.disconnect_channel, 'Disconnect a saved chat channel.', { channel_id: channelId }, [
    'channel_id',
  ]),
  definition(
    TOOL.configure_channel,
    'Create, update, delete, connect or disconnect a saved chat channel.',
    {
      action: { type: 'string', enum: ['create', 'update', 'delete', 'connect', 'disconnect'] },
      channel_id: channelId,
      channel_name: text('Name of the channel to change when its id is not known.'),
      platform,
      name: text('New name, or the name of a channel to create.'),
      new_platform: platform,
      token: nullableText('Bot token; null clears it.'),
      trigger_word: nullableText('Trigger word; null clears it.'),
    },
    ['action'],
  ),
  definition(
    TOOL.connect_discord,
    'Connect a Discord bot, reusing a saved Discord channel when channel_id names one.',
    { token: text('Discord bot token.'), channel_id: channelId, name: text(), trigger_word: text() },
    ['token'],
  ),
  definition(
    TOOL.connect_telegram,
    'Connect a Telegram bot, reusing a saved Telegram channel when channel_id names one.',
    { token: text('Bot token from @BotFather.'), channel_id: channelId, name: text() },
    ['token'],
  ),
  definition(TOOL.connect_whatsapp, 'Start WhatsApp pairing; the QR code shows in the app.', {
    channel_id: channelId,
    name: text(),
  }),
  definition(TOOL.get_channel_status, 'Get the status of one chat channel, or of all.', {
    channel_id: channelId,
  }),
  definition(
    TOOL.send_channel_message,
    'Queue a text message into a chat of a channel.',
    { channel_id: channelId, chat_id: chatId, text: text('Message text.') },
    ['channel_id', 'chat_id', 'text'],
  ),
  definition(
    TOOL.send_channel_typing,
    'Show a typing indicator in a chat where the platform supports it.',
    { channel_id: channelId, chat_id: chatId },
    ['channel_id', 'chat_id'],
  ),
  definition(TOOL.get_sender_groups, 'List the sender groups that decide who may write to an agent.'),
  definition(
    TOOL.set_sender_groups,
    'Replace the sender groups.',
    {
      groups: {
        type: 'array',
        items: {
          type: 'object',
          properties: {
            id: text(),
            name: text(),
            builtin: { type: 'boolean' },
            senders: {
              type: 'array',
              items: { type: 'object', properties: { id: text(), label: text() }, required: ['id'] },
            },
            sender_ids: { type: 'array', items: { type: 'string' } },
            sender_identities: { type: 'array', items: { type: 'string' } },
          },
          required: ['id'],
        },
      },
    },
    ['groups'],
  ),
];
