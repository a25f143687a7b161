// A conversation written out as Markdown.
import type { StoredMessage } from '../../data/messages';

type ExportedMessage = Pick<StoredMessage, 'role' | 'content' | 'toolCalls' | 'sequence'>;

function toolCallLine(name: string, input: Record<string, unknown>): string {
  const detail =
    typeof input.path === 'string'
      ? input.path
      : typeof input.command === 'string'
        ? input.command
        : JSON.stringify(input);
  return `> **${name}**: ${detail}`;
}

/** The title, then each message in sequence order under its role, with its tool calls. */
export function conversationMarkdown(title: string, messages: readonly ExportedMessage[]): string {
  const lines = [`# ${title}`, ''];
  for (const message of [...messages].sort((a, b) => a.sequence - b.sequence)) {
    if (message.role === 'user') lines.push('## User', '', message.content, '');
    if (message.role === 'assistant') {
      lines.push('## Assistant', '', message.content, '');
      for (const call of message.toolCalls ?? []) lines.push(toolCallLine(call.name, call.input), '');
    }
    lines.push('---', '');
  }
  return lines.join('\n');
}

/** The file name the save dialog suggests; path separators in the title become "-". */
export function exportFileName(title: string): string {
  return `${title.replace(/[\\/]/g, '-')}.md`;
}
