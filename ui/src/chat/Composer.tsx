// Where the user writes. Idle, a prompt starts a turn; while a turn runs it is queued, given to
// the running turn as steering, or sent at once by interrupting the turn.
import { type FormEvent, type KeyboardEvent, useState } from 'react';
import type { AssistantTurnState } from '../agent/assistant/live-answer';
import { chatRuntime } from '../agent/chat-runtime';
import type { Conversation } from '../data/conversations';
import { errorMessage } from '../lib/backend';
import { ModelPicker } from '../models/lists/ModelPicker';
import { useComposerModel } from './use-composer-model';

type SubmitMode = 'send' | 'steer' | 'interrupt';

export function Composer({
  conversation,
  state,
}: {
  conversation: Conversation | undefined;
  state: AssistantTurnState;
}) {
  const [text, setText] = useState('');
  const [pickingModel, setPickingModel] = useState(false);
  const { choice, choose } = useComposerModel(conversation);
  const busy = state !== 'idle';
  const runtime = chatRuntime();

  const submit = (mode: SubmitMode) => {
    const content = text.trim();
    if (content === '') return;
    setText('');
    if (mode === 'send') {
      void runtime.send(content);
      return;
    }
    if (!conversation) return;
    runtime.queue
      .getState()
      .submit(conversation.id, content, mode)
      .catch((error: unknown) =>
        runtime.assistant.getState().setError(conversation.id, errorMessage(error)),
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
                onClick={() => submit('steer')}
              >
                Steer
              </button>
              <button
                type="button"
                title="Stop the running reply and send this instead."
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
          <button type="submit" className="primary" disabled={text.trim() === ''}>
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
