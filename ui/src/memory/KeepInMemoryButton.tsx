// Keeps one message for the conversation's working brief. The button's word is drawn by the
// style sheet, so the message's own text stays its text.
import { useState } from 'react';
import { errorMessage } from '../lib/backend';
import { appReconcilerDeps, windowMemoryModels } from './queue-driver';
import { keepMessageForMemory } from './reconciler';
import './working-brief.css';

export const KEEP_FAILED = 'Failed to keep message in memory.';

export function KeepInMemoryButton(props: { conversationId: string; messageId: string; kept: boolean }) {
  const [kept, setKept] = useState(props.kept);
  const [busy, setBusy] = useState(false);
  // Why the last try failed; the button is offered again to retry.
  const [failure, setFailure] = useState<string | null>(null);
  const keep = () => {
    setBusy(true);
    setFailure(null);
    setKept(true);
    keepMessageForMemory(props.conversationId, props.messageId, windowMemoryModels(), appReconcilerDeps)
      .catch((error: unknown) => {
        console.error('[memory] failed to keep a message', error);
        setKept(false);
        setFailure(errorMessage(error));
      })
      .finally(() => setBusy(false));
  };
  return (
    <>
      <button
        type="button"
        className="message__keep"
        aria-label="Keep in memory"
        aria-pressed={kept}
        disabled={busy || kept}
        onClick={keep}
      />
      {failure !== null && <span role="alert">{`${KEEP_FAILED} ${failure}`.trim()}</span>}
    </>
  );
}
