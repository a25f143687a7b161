// The request of one auto-organize batch.
import type { ChatSnapshot } from './snapshots';

export interface PromptFolder {
  folder_id: string;
  name: string;
  chat_count: number;
}

export interface BatchPromptInput {
  chats: ChatSnapshot[];
  folders: PromptFolder[];
  suggestedFolders: string[];
  allowNewFolders: boolean;
  retry: boolean;
}

const SHAPE = {
  assignments: [
    {
      conversation_id: 'conversation id',
      folder_id: 'existing folder id, or null only for a new folder',
      folder_name: 'new or existing folder name',
      create_folder: false,
      confidence: 'high | medium | low',
      reason: 'short reason',
    },
  ],
};

export function batchSystemPrompt(allowNewFolders: boolean, retry: boolean): string {
  return [
    'You organize Vesk Tarn chats into sidebar folders.',
    'Output exactly one tagged JSON object. Do not include markdown, commentary, or thinking text.',
    retry
      ? 'This is a retry because the earlier answer was not readable. Follow the shape exactly.'
      : 'Return the tagged JSON object directly.',
    'Use only conversation ids and folder ids from the prompt.',
    'Use confidence high, medium, or low.',
    'Every chat must be assigned to a folder.',
    'For an existing folder, include its folder_id.',
    allowNewFolders
      ? 'For a new folder, set folder_id to null and include the new folder_name.'
      : 'Do not create new folders; choose the closest existing folder.',
    'Keep reasons under 12 words.',
    'Do not create generic new folders like Misc, Other, General, or Unfiled.',
    '',
    'Required shape:',
    `<auto_organize_json>${JSON.stringify(SHAPE)}</auto_organize_json>`,
  ].join('\n');
}

export function batchUserPrompt(input: BatchPromptInput): string {
  const closing = input.allowNewFolders
    ? 'Return one assignment per chat. Every chat must have a folder. Prefer existing folders when they fit. Reuse a suggested folder name when it fits. Create a new folder only when the existing and suggested folders do not fit and the new folder would be useful for multiple future chats.'
    : 'Return one assignment per chat. Every chat must have a folder. Choose the closest existing folder when none fit exactly.';
  return [
    'Organize these unfiled chats into useful sidebar folders.',
    `New folders allowed: ${input.allowNewFolders ? 'yes' : 'no'}`,
    `Existing folders:\n${JSON.stringify(input.folders)}`,
    `Folders already suggested in this preview:\n${JSON.stringify(input.suggestedFolders.map((name) => ({ name })))}`,
    `Unfiled chats:\n${JSON.stringify(input.chats)}`,
    closing,
  ].join('\n\n');
}
