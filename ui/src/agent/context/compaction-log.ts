// The compaction's log lines: each goes to the app log and the console, tagged with the
// conversation, session, trigger and placement it belongs to.
import type { LogWriter } from '../../lib/logger';

const LOG_TARGET = 'assistant.context_compaction';

export type CompactionNote = (
  level: 'INFO' | 'WARN',
  event: string,
  message: string,
  context?: Record<string, unknown>,
) => void;

export function compactionNote(
  log: LogWriter | undefined,
  tags: { conversationId: string; sessionId: string; trigger: string; placement: string },
): CompactionNote {
  const write = log ?? (() => undefined);
  return (level, event, message, context = {}) => {
    const full = { ...tags, ...context };
    write(level, LOG_TARGET, event, message, full);
    (level === 'WARN' ? console.warn : console.info)(`[context-compaction] ${message}`, full);
  };
}
