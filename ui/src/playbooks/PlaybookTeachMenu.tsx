// Teaching playbooks from the chat: capturing the next messages, or taking the whole open
// conversation, then reviewing the draft before it is saved.
import { useEffect, useState } from 'react';
import { useComposerSelection } from '../agent/composer-selection';
import { NEW_CONVERSATION_TITLE, type Conversation } from '../data/conversations';
import { errorMessage } from '../lib/backend';
import { useProvidersStore } from '../models/providers/providers-store';
import { appModelTaskDeps } from '../models/tasks/app-wiring';
import type { PlaybookDraftContent } from './playbook-snapshot';
import type { PlaybookScope } from './playbook-types';
import {
  cancelTeachCapture,
  createPlaybookFromConversation,
  finishTeachCapture,
  saveTeachDraft,
  startTeachCapture,
  type TeachOutcome,
} from './teach-flow';
import { attachTeachSession, getCapturingTeachSession, type TeachSession } from './teach-sessions';
import './playbooks.css';

type Review = Extract<TeachOutcome, { status: 'review' }>;

function DraftReview(props: { review: Review; onDone: (message: string | null) => void }) {
  const { review } = props;
  const [draft, setDraft] = useState<PlaybookDraftContent>(review.draft);
  const workspacePath = review.session.workspacePath;
  const [scope, setScope] = useState<PlaybookScope>('personal');
  const [failure, setFailure] = useState<string | null>(null);
  const save = () => {
    setFailure(null);
    saveTeachDraft(review.session.id, {
      draft,
      scopeType: scope,
      workspacePath: scope === 'workspace' ? workspacePath : null,
    }).then(
      (playbook) => props.onDone(`Saved the playbook ${playbook.name}.`),
      (error: unknown) => setFailure(errorMessage(error)),
    );
  };
  return (
    <section className="playbook-teach__review" role="dialog" aria-label="Playbook draft ready">
      <h3>Playbook draft ready</h3>
      {review.fallbackReason && <p className="playbook-teach__fallback">{review.fallbackReason}</p>}
      <label>
        Name
        <input
          type="text"
          name="playbook-name"
          value={draft.name}
          onChange={(event) => setDraft({ ...draft, name: event.target.value })}
        />
      </label>
      <label>
        Description
        <textarea
          name="playbook-description"
          value={draft.description}
          onChange={(event) => setDraft({ ...draft, description: event.target.value })}
        />
      </label>
      <label>
        Instructions
        <textarea
          name="playbook-body"
          rows={8}
          value={draft.bodyMarkdown}
          onChange={(event) => setDraft({ ...draft, bodyMarkdown: event.target.value })}
        />
      </label>
      <fieldset>
        <label>
          <input type="radio" checked={scope === 'personal'} onChange={() => setScope('personal')} />
          Personal
        </label>
        {workspacePath && (
          <label>
            <input type="radio" checked={scope === 'workspace'} onChange={() => setScope('workspace')} />
            {`This workspace (${workspacePath})`}
          </label>
        )}
      </fieldset>
      {failure && <p role="alert">{failure}</p>}
      <button type="button" onClick={save}>
        Save Playbook
      </button>
      <button type="button" onClick={() => props.onDone(null)}>
        Not now
      </button>
    </section>
  );
}

export function PlaybookTeachMenu(props: { conversation: Conversation | undefined; idle: boolean }) {
  const conversation = props.conversation ?? null;
  const providers = useProvidersStore((state) => state.providers);
  const chosen = useComposerSelection((selection) => selection.resolved);
  const selection = { providerId: chosen?.providerId ?? null, model: chosen?.model ?? null };
  const deps = { providers, modelTasks: appModelTaskDeps };
  const [capture, setCapture] = useState<TeachSession | null>(null);
  const [review, setReview] = useState<Review | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    void getCapturingTeachSession().then(setCapture);
  }, []);
  useEffect(() => {
    if (!capture || capture.conversationId || !conversation) return;
    void attachTeachSession(capture.id, conversation.id, conversation.sessionId, NEW_CONVERSATION_TITLE).then(() =>
      setCapture({ ...capture, conversationId: conversation.id }),
    );
  }, [capture, conversation?.id]);

  const act = (work: () => Promise<void>) => {
    setBusy(true);
    setNotice(null);
    work()
      .catch((error: unknown) => setNotice(errorMessage(error)))
      .finally(() => setBusy(false));
  };
  const finished = (outcome: TeachOutcome) => {
    setCapture(null);
    if (outcome.status === 'review') setReview(outcome);
  };

  return (
    <div className="playbook-teach">
      {capture ? (
        <>
          <button
            type="button"
            disabled={busy}
            onClick={() =>
              act(async () => finished(await finishTeachCapture(capture.id, conversation?.id ?? null, selection, deps)))
            }
          >
            Finish teaching
          </button>
          <button
            type="button"
            disabled={busy}
            onClick={() =>
              act(async () => {
                await cancelTeachCapture(capture.id);
                setCapture(null);
              })
            }
          >
            Cancel teaching
          </button>
        </>
      ) : (
        <button
          type="button"
          disabled={busy}
          onClick={() =>
            act(async () =>
              setCapture(await startTeachCapture(conversation, selection, providers, conversation?.workspacePath ?? null)),
            )
          }
        >
          Teach a Playbook
        </button>
      )}
      <button
        type="button"
        disabled={busy}
        onClick={() =>
          act(async () => setReview(await createPlaybookFromConversation(conversation, !props.idle, selection, deps)))
        }
      >
        Create Playbook from chat
      </button>
      {notice && <p className="playbook-teach__notice">{notice}</p>}
      {review && (
        <DraftReview
          key={review.session.id}
          review={review}
          onDone={(message) => {
            setReview(null);
            setNotice(message);
          }}
        />
      )}
    </div>
  );
}
