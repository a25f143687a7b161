// One message of the conversation: the user's text, or an answer with its reasoning, text and
// tool calls in the order they happened.
import { memo, useState } from 'react';
import type { DisplayMessage, DisplayToolCall } from '../agent';
import { RedactedText, shownRedactions } from '../data-protection';
import { estimatedAnswerHeightRem } from './answer-height';
import { AttachmentChip } from './attachments/AttachmentChip';
import { CopyMessageButton } from './CopyMessageButton';
import { KeepInMemoryButton } from '../memory';
import { Markdown } from './markdown/Markdown';
import { ToolCallView } from './ToolCallView';
import { changedFilePaths } from './undo-file-changes';
import { UndoFileChanges } from './UndoFileChanges';

function AnswerBody({ message, streaming }: { message: DisplayMessage; streaming: boolean }) {
  const calls = new Map<string, DisplayToolCall>(
    (message.toolCalls ?? []).map((call) => [call.id, call]),
  );
  const timeline = message.timeline ?? [];
  if (timeline.length === 0) {
    return (
      <>
        {message.content !== '' && <Markdown text={message.content} streaming={streaming} />}
        {[...calls.values()].map((call) => (
          <ToolCallView key={call.id} call={call} />
        ))}
      </>
    );
  }
  const shown = new Set<string>();
  return (
    <>
      {timeline.map((entry, index) => {
        if (entry.kind === 'text') {
          const growing = streaming && index === timeline.length - 1;
          return <Markdown key={`text-${index}`} text={entry.text} streaming={growing} />;
        }
        const call = calls.get(entry.toolCallId);
        if (!call) return null;
        shown.add(call.id);
        return <ToolCallView key={call.id} call={call} />;
      })}
      {[...calls.values()]
        .filter((call) => !shown.has(call.id))
        .map((call) => (
          <ToolCallView key={call.id} call={call} />
        ))}
    </>
  );
}

function seconds(ms: number): string {
  return `${(ms / 1000).toFixed(1)} s`;
}

export const MessageView = memo(function MessageView({
  message,
  conversationId,
  finished,
}: {
  message: DisplayMessage;
  conversationId: string;
  /** The answer's turn is over. */
  finished: boolean;
}) {
  // Only an answer that was finished when first shown is skipped off screen: switching a shown
  // answer's containment would lay all of it out again at once.
  const [skippable] = useState(finished);
  if (message.contextCompactionSummary !== undefined) {
    return (
      <details
        className="message message--summary"
        data-message-id={message.id}
        data-message-role="summary"
      >
        <summary>Earlier messages were summarized</summary>
        <Markdown text={message.contextCompactionSummary} />
      </details>
    );
  }
  if (message.role !== 'assistant') {
    const redactions = shownRedactions(message.dataProtection);
    return (
      <article
        className="message message--user"
        data-message-id={message.id}
        data-message-role={message.role}
        data-protection-state={message.dataProtectionState}
      >
        {message.attachments && message.attachments.length > 0 && (
          <ul className="message__attachments" aria-label="Attachments">
            {message.attachments.map((attachment) => (
              <AttachmentChip key={attachment.id} attachment={attachment} />
            ))}
          </ul>
        )}
        {message.content !== '' && (
          <>
            {redactions ? (
              <RedactedText shown={redactions} />
            ) : (
              <p className="message__text">{message.content}</p>
            )}
            <CopyMessageButton text={message.content} />
            <KeepInMemoryButton
              conversationId={conversationId}
              messageId={message.id}
              kept={message.keptInMemory === true}
            />
          </>
        )}
        {message.dataProtectionState === 'checking' && (
          <p className="message__protection-state muted" role="status">
            Data Protection: checking
          </p>
        )}
      </article>
    );
  }
  const changedFiles = changedFilePaths(message.toolCalls);
  // Until it is first shown, a skipped answer holds the room it is guessed to take.
  const skipped = skippable
    ? {
        className: 'message message--assistant message--skippable',
        style: { containIntrinsicSize: `auto ${estimatedAnswerHeightRem(message)}rem` },
      }
    : { className: 'message message--assistant' };
  return (
    <article
      {...skipped}
      data-message-id={message.id}
      data-message-role="assistant"
      data-cancelled={message.cancelled ? 'true' : undefined}
    >
      {message.reasoning && (
        <details className="message__reasoning">
          <summary>Reasoning</summary>
          <p>{message.reasoning}</p>
        </details>
      )}
      <AnswerBody message={message} streaming={!finished} />
      {finished && changedFiles.length > 0 && (
        <UndoFileChanges
          conversationId={conversationId}
          messageId={message.id}
          fileCount={changedFiles.length}
        />
      )}
      <footer className="message__meta muted">
        {message.model && <span>{message.model}</span>}
        {message.durationMs !== undefined && <span>{seconds(message.durationMs)}</span>}
        {message.cancelled && <span className="message__stopped">Stopped</span>}
        {message.fromDraft && <span>Unfinished</span>}
        {finished && message.content !== '' && <CopyMessageButton text={message.content} />}
      </footer>
    </article>
  );
});
