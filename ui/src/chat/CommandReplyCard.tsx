// The card a chat command answers on, above the composer.
import type { CommandReply } from '../agent';
import { withLineBreaksKept } from './command-reply-text';
import { Markdown } from './markdown/Markdown';

export function CommandReplyCard({
  reply,
  onDismiss,
}: {
  reply: CommandReply;
  onDismiss: () => void;
}) {
  return (
    <section
      className="command-reply"
      aria-label={reply.title}
      data-command={reply.command}
      data-streaming={reply.isStreaming ? 'true' : 'false'}
    >
      <header>
        <strong>{reply.title}</strong>
        <button type="button" onClick={onDismiss}>
          Dismiss
        </button>
      </header>
      {reply.prompt && <p className="command-reply__prompt">{reply.prompt}</p>}
      {reply.content !== '' && <Markdown text={withLineBreaksKept(reply.content)} />}
      {reply.error && (
        <p className="command-reply__error" role="alert">
          {reply.error}
        </p>
      )}
    </section>
  );
}
