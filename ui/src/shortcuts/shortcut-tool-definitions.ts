// What the model is told of the two shortcut tools.
import { TOOL, type ToolDefinition } from '../tools';
import { SHORTCUT_ICON_KEYS } from './shortcut-rules';

const text = (description: string) => ({ type: 'string', description });

export const LIST_SHORTCUTS: ToolDefinition = {
  name: TOOL.list_shortcuts,
  description: 'Lists the saved "/" shortcuts: global ones, one agent\'s, or all.',
  input_schema: {
    type: 'object',
    properties: {
      scope: { type: 'string', enum: ['global', 'bot', 'all'] },
      bot_id: text('Agent whose shortcuts to list; needed for scope=bot.'),
    },
  },
};

export const CONFIGURE_SHORTCUT: ToolDefinition = {
  name: TOOL.configure_shortcut,
  description:
    'Creates, updates or deletes a saved "/" shortcut, whose prompt template is sent when ' +
    'the user types its name.',
  input_schema: {
    type: 'object',
    properties: {
      action: { type: 'string', enum: ['create', 'update', 'delete'] },
      scope: { type: 'string', enum: ['global', 'bot'] },
      bot_id: text('Agent the shortcut belongs to; needed for scope=bot.'),
      shortcut_id: text('Shortcut to update or delete (else found by name).'),
      name: text('Name typed after "/": a letter, then letters, digits, "_" or "-".'),
      description: text('What the shortcut does, shown in the "/" browser.'),
      prompt_template: text('The prompt the shortcut sends.'),
      input_hint: {
        type: ['string', 'null'],
        description: 'What to type after the name; null clears.',
      },
      icon_key: { type: 'string', enum: [...SHORTCUT_ICON_KEYS] },
    },
    required: ['action', 'scope'],
  },
};
