// The conversation's messages, kept scrolled to the newest while the reader is at the bottom:
// when they grow, and when the list itself shrinks (the queue or a card appears below it). Sending
// brings the newest back into view; a reader scrolled up during a turn can jump back to it.
import { Fragment, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { AssistantTurnState, DisplayMessage } from '../agent';
import {
  ExtensionItems,
  MessageItemRow,
  type MessageItems,
  useMessageItems,
} from '../extension-items';
import { MessageView } from './MessageView';
import { ProviderSilence, useProviderSilence } from './ProviderSilence';
import { promptToSendAgain } from './send-again';
import { listSubject, pinnedAfterScroll, repinsOn } from './scroll-pin';

const STATE_LABELS: Partial<Record<AssistantTurnState, string>> = {
  streaming: 'Writing…',
  waiting_for_model: 'Thinking…',
  executing_tool: 'Running a tool…',
  awaiting_permission: 'Waiting for your approval',
  awaiting_clarification: 'Waiting for your answers',
};

/** Whether the newest part of an answer is text: before that, the model is still thinking. */
function isWritingText(answer: DisplayMessage | undefined): boolean {
  const newest = answer?.timeline?.at(-1);
  return newest?.kind === 'text' && newest.text !== '';
}

/**
 * The line under a running turn. A turn streams before its text starts (while it is prepared,
 * after each tool); saying "Thinking…" then as well keeps the line still when the model is asked,
 * so that no repaint stands between the request and its sending.
 */
export function turnStateLabel(
  state: AssistantTurnState,
  answer: DisplayMessage | undefined,
): string | undefined {
  if (state === 'streaming' && !isWritingText(answer)) return STATE_LABELS.waiting_for_model;
  return STATE_LABELS[state];
}

const NO_ITEMS: MessageItems = { before: [], after: [] };

export function MessageList({
  conversationId,
  messages,
  state,
  onStop,
  onSendAgain,
}: {
  conversationId: string;
  messages: readonly DisplayMessage[];
  state: AssistantTurnState;
  onStop(): void;
  /** Offers to send the prompt of a failed or cut-off answer again. */
  onSendAgain?(prompt: string): void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const pinned = useRef(true);
  // Mirrors `pinned` for the jump control.
  const [following, setFollowing] = useState(true);
  const follow = (next: boolean) => {
    pinned.current = next;
    setFollowing(next);
  };

  const keepNewestInView = () => {
    const element = scroller.current;
    if (element && pinned.current) element.scrollTop = element.scrollHeight;
  };
  const subject = listSubject(conversationId, messages);
  const shownSubject = useRef(subject);
  useLayoutEffect(() => {
    if (repinsOn(shownSubject.current, subject)) {
      follow(true);
      keepNewestInView();
    }
    shownSubject.current = subject;
  });
  // Growth is followed once per frame, after layout: reading the height in every render would lay
  // the page out again each time.
  useEffect(() => {
    const observer = new ResizeObserver(keepNewestInView);
    if (scroller.current) observer.observe(scroller.current);
    if (content.current) observer.observe(content.current);
    return () => observer.disconnect();
  }, []);

  const lastTop = useRef(0);
  const onScroll = () => {
    const element = scroller.current;
    if (!element) return;
    const next = pinnedAfterScroll(pinned.current, lastTop.current, element);
    if (next !== pinned.current) follow(next);
    lastTop.current = element.scrollTop;
  };
  const jumpToLatest = () => {
    follow(true);
    keepNewestInView();
  };

  const itemsAround = useMessageItems();
  const label = turnStateLabel(state, messages.at(-1));
  // Every event of the reply gives a new newest message, so its identity marks the last data.
  const silentFor = useProviderSilence(
    state === 'streaming' || state === 'waiting_for_model',
    messages.at(-1),
  );
  const again = onSendAgain ? promptToSendAgain(messages, state) : null;
  return (
    <div className="message-list-frame">
      <div className="message-list" ref={scroller} onScroll={onScroll} aria-live="polite">
        <div className="message-list__content" ref={content}>
          {messages.length === 0 && (
            <>
              <p className="message-list__empty muted">Ask anything to start.</p>
              <ExtensionItems surface="emptyPill" />
            </>
          )}
          {messages.map((message, index) => {
            const finished = state === 'idle' || index < messages.length - 1;
            // Nothing stands around an answer still being written, nor around a summary.
            const bare = (message.role === 'assistant' && !finished) || message.contextCompactionSummary !== undefined;
            const { before, after } = bare ? NO_ITEMS : itemsAround(message.role);
            const row = (items: typeof before, placement: 'before' | 'after') => (
              <MessageItemRow
                items={items}
                placement={placement}
                conversationId={conversationId}
                messageId={message.id}
                messageRole={message.role}
              />
            );
            return (
              <Fragment key={message.id}>
                {row(before, 'before')}
                <MessageView message={message} conversationId={conversationId} finished={finished} />
                {row(after, 'after')}
              </Fragment>
            );
          })}
          {label && <p className="message-list__state muted">{label}</p>}
          {silentFor !== null && <ProviderSilence seconds={silentFor} onStop={onStop} />}
          {again !== null && (
            <p className="message-list__send-again">
              <button type="button" onClick={() => onSendAgain?.(again)}>
                Send again
              </button>
            </p>
          )}
        </div>
      </div>
      {!following && state !== 'idle' && (
        <button type="button" className="message-list__jump" onClick={jumpToLatest}>
          Jump to latest
        </button>
      )}
    </div>
  );
}
