// Teaching playbooks from the chat: capturing the next messages, or taking the whole open
// conversation, then reviewing the draft before it is saved.
import { useEffect, useState } from 'react';
import { chatRuntime } from '../agent';
import { useComposerSelection } from '../models/lists/composer-selection';
import { NEW_CONVERSATION_TITLE, type Conversation } from '../data/conversations';
import { errorMessage } from '../lib/backend';
import { useProvidersStore } from '../models/providers/providers-store';
import { appChatEvidenceTasks } from '../data-protection';
import { PlaybookDraftReview } from './PlaybookDraftReview';
import type { PlaybookDraftContent } from './playbook-snapshot';
import type { Playbook } from './playbook-types';
import { startTeachStarter, TEACH_STARTERS } from './teach-starters';
import {
  cancelTeachCapture,
  createPlaybookFromConversation,
  finishTeachCapture,
  saveTeachDraft,
  type SavedDraft,
  startTeachCapture,
  type Review,
  type TeachOutcome,
} from './teach-flow';
import { attachTeachSession, getCapturingTeachSession, type TeachSession } from './teach-sessions';
import './playbook-teaching.css';

/** A draft open for review, and how it is saved. */
interface OpenDraft {
  key: string;
  draft: PlaybookDraftContent;
  workspacePath: string | null;
  notice: string | null;
  save: (reviewed: SavedDraft) => Promise<Playbook>;
}

function teachReview(outcome: Review): OpenDraft {
  return {
    key: outcome.session.id,
    draft: outcome.draft,
    workspacePath: outcome.session.workspacePath,
    notice: outcome.fallbackReason,
    save: (reviewed) => saveTeachDraft(outcome.session.id, reviewed),
  };
}

export function PlaybookTeachMenu(props: { conversation: Conversation | undefined; idle: boolean }) {
  const conversation = props.conversation ?? null;
  const providers = useProvidersStore((state) => state.providers);
  const chosen = useComposerSelection((selection) => selection.resolved);
  const selection = { providerId: chosen?.providerId ?? null, model: chosen?.model ?? null };
  const deps = { providers, modelTasks: appChatEvidenceTasks };
  const [capture, setCapture] = useState<TeachSession | null>(null);
  const [review, setReview] = useState<OpenDraft | null>(null);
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
    if (outcome.status === 'review') setReview(teachReview(outcome));
  };
  const startCapture = async () =>
    setCapture(await startTeachCapture(conversation, selection, providers, conversation?.workspacePath ?? null));
  const runStarter = (id: string) => {
    const chosenStarter = TEACH_STARTERS.find((entry) => entry.id === id);
    if (!chosenStarter) return;
    act(() =>
      startTeachStarter(chosenStarter, {
        assistantBusy: !props.idle,
        captureRunning: capture !== null,
        startCapture,
        send: (prompt) => chatRuntime().send(prompt),
      }),
    );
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
          onClick={() => act(startCapture)}
        >
          Teach a Playbook
        </button>
      )}
      <button
        type="button"
        disabled={busy}
        onClick={() =>
          act(async () =>
            setReview(teachReview(await createPlaybookFromConversation(conversation, !props.idle, selection, deps))),
          )
        }
      >
        Create Playbook from chat
      </button>
      <select
        name="teach-starter"
        aria-label="Teaching starters"
        value=""
        disabled={busy}
        onChange={(event) => runStarter(event.target.value)}
      >
        <option value="">Teach from a starter…</option>
        {TEACH_STARTERS.map((entry) => (
          <option key={entry.id} value={entry.id} title={entry.description}>
            {`${entry.icon} ${entry.name}${entry.workspaceRecommended ? ' (workspace)' : ''}`}
          </option>
        ))}
      </select>
      {notice && <p className="playbook-teach__notice">{notice}</p>}
      {review && (
        <PlaybookDraftReview
          key={review.key}
          draft={review.draft}
          workspacePath={review.workspacePath}
          notice={review.notice}
          onSave={review.save}
          onDone={(playbook) => {
            setReview(null);
            setNotice(playbook ? `Saved the playbook ${playbook.name}.` : null);
          }}
        />
      )}
    </div>
  );
}
