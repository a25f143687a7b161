// Saving a conversation as a Markdown file the user picks.
import { listMessages } from '../../data/messages';
import { invoke } from '../../lib/backend';
import { conversationMarkdown, exportFileName } from './markdown-export';

/** The written file's name, or null when the user cancelled. */
export async function exportConversation(id: string, title: string): Promise<string | null> {
  const home = await invoke('get_home_dir');
  const path = await invoke('plugin:dialog|save', {
    options: {
      defaultPath: `${home}/${exportFileName(title)}`,
      filters: [{ name: 'Markdown', extensions: ['md'] }],
    },
  });
  if (!path) return null;
  await invoke('plugin:fs|write_text_file', {
    path,
    data: conversationMarkdown(title, await listMessages(id)),
  });
  return path.split(/[\\/]/).pop() ?? path;
}
