// Where the user writes. Idle, a prompt starts a turn; while a turn runs it is queued, given to
// the running turn as steering, or sent at once by interrupting the turn.
import { type FormEvent, type KeyboardEvent, useState } from 'react';
import type { AssistantTurnState } from '../agent/assistant/live-answer';
import { chatRuntime, usePromptQueue } from '../agent/chat-runtime';
import type { Conversation } from '../data/conversations';
import { errorMessage } from '../lib/backend';
import { ModelPicker } from '../models/lists/ModelPicker';
import { composerActions, draftAfterRefusal } from './composer-actions';
import { useComposerDraft } from './composer-draft';
import { useComposerModel } from './use-composer-model';

type SubmitMode = 'send' | 'steer' | 'interrupt';

export function Composer({
  conversation,
  state,
}: {
  conversation: Conversation | undefined;
  state: AssistantTurnState;
}) {
  const text = useComposerDraft((draft) => draft.text);
  const setText = useComposerDraft((draft) => draft.set);
  const [pickingModel, setPickingModel] = useState(false);
  const { choice, choose } = useComposerModel(conversation);
  const busy = state !== 'idle';
  const pendingSteers = usePromptQueue((queue) =>
    conversation ? (queue.snapshots[conversation.id]?.pending_steers.length ?? 0) : 0,
  );
  const actions = composerActions({ text, busy, pendingSteers });
  const runtime = chatRuntime();

  const submit = (mode: SubmitMode) => {
    if (!actions[mode]) return;
    const content = text.trim();
    if (content === '') {
      if (conversation) runtime.queue.getState().interruptWithSteering(conversation.id);
      return;
    }
    setText('');
    const keepIfRefused = (accepted: boolean) => {
      if (accepted) return;
      useComposerDraft.getState().update((current) => draftAfterRefusal(current, text));
    };
    if (mode === 'send') {
      void runtime.send(content).then(keepIfRefused, () => keepIfRefused(false));
      return;
    }
    if (!conversation) return;
    runtime.queue
      .getState()
      .submit(conversation.id, content, mode)
      .then(
        () => undefined,
        (error: unknown) => {
          runtime.assistant.getState().setError(conversation.id, errorMessage(error));
          keepIfRefused(false);
        },
      );
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit('send');
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      submit('send');
    }
  };

  return (
    <form className="composer" onSubmit={onSubmit} data-busy={busy ? 'true' : 'false'}>
      <textarea
        name="prompt"
        aria-label="Message"
        placeholder={busy ? 'Queue a follow-up, or steer the running reply…' : 'Ask anything…'}
        rows={3}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="composer__bar">
        <button
          type="button"
          className="composer__model"
          aria-expanded={pickingModel}
          onClick={() => setPickingModel((open) => !open)}
        >
          {choice ? choice.model : 'Choose a model'}
        </button>
        <span className="composer__actions">
          {busy && (
            <>
              <button
                type="button"
                title="Give this to the running reply at its next step."
                disabled={!actions.steer}
                onClick={() => submit('steer')}
              >
                Steer
              </button>
              <button
                type="button"
                title={
                  text.trim() === '' && pendingSteers > 0
                    ? 'Stop the running reply and send the pending steering next.'
                    : 'Stop the running reply and send this instead.'
                }
                disabled={!actions.interrupt}
                onClick={() => submit('interrupt')}
              >
                Interrupt
              </button>
              <button
                type="button"
                title="Stop the running reply."
                onClick={() =>
                  conversation && runtime.assistant.getState().cancelStream(conversation.id)
                }
              >
                Stop
              </button>
            </>
          )}
          <button type="submit" className="primary" disabled={!actions.send}>
            {busy ? 'Queue' : 'Send'}
          </button>
        </span>
      </div>
      {pickingModel && (
        <div className="composer__picker">
          <ModelPicker
            value={choice}
            onChange={(next) => {
              choose(next);
              setPickingModel(false);
            }}
          />
        </div>
      )}
    </form>
  );
}
