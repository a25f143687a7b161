// The Auto Refine results of a chat: each pending refinement with what it changes, accepted into
// its playbook or dismissed; an accepted one shows the playbook's revisions to roll back.
import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { PlaybookRevisionHistory } from './PlaybookRevisionHistory';
import { CHANGED_SECTIONS } from './refinement';
import {
  acceptPlaybookRefinementCandidate,
  dismissPlaybookRefinementCandidate,
  listPendingCandidates,
  type RefinementCandidate,
} from './refinement-candidates';
import { REFINEMENT_CANDIDATE_CREATED_EVENT } from './refinement-events';
import type { Playbook } from './playbook-types';
import './playbook-teaching.css';

const sectionLabel = (section: string) => CHANGED_SECTIONS.find(([name]) => name === section)?.[1] ?? section;

export function RefinementReview(props: {
  /** The refinements of one chat, or of one playbook. */
  of: { conversationId: string } | { playbookId: string };
  /** Told of an accepted refinement; without it the playbook's revisions show here. */
  onAccepted?: (playbook: Playbook) => void;
}) {
  const filterKey = JSON.stringify(props.of);
  const [candidates, setCandidates] = useState<RefinementCandidate[]>([]);
  const [accepted, setAccepted] = useState<{ playbookId: string; name: string } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const reload = () =>
    listPendingCandidates(props.of).then(setCandidates, (error: unknown) =>
      setFailure(errorMessage(error)),
    );
  useEffect(() => {
    setAccepted(null);
    void reload();
    const onCreated = () => void reload();
    window.addEventListener(REFINEMENT_CANDIDATE_CREATED_EVENT, onCreated);
    return () => window.removeEventListener(REFINEMENT_CANDIDATE_CREATED_EVENT, onCreated);
  }, [filterKey]);

  const review = (work: () => Promise<void>) => {
    setFailure(null);
    work()
      .catch((error: unknown) => setFailure(errorMessage(error)))
      .finally(() => void reload());
  };
  const accept = (candidate: RefinementCandidate) =>
    review(async () => {
      const playbook = await acceptPlaybookRefinementCandidate(candidate.id);
      if (props.onAccepted) props.onAccepted(playbook);
      else setAccepted({ playbookId: playbook.id, name: playbook.name });
    });
  const dismiss = (candidate: RefinementCandidate) =>
    review(async () => {
      await dismissPlaybookRefinementCandidate(candidate.id);
    });

  if (candidates.length === 0 && !accepted && !failure) return null;
  return (
    <section className="playbook-refinements" aria-label="Auto Refine results">
      {failure && <p role="alert">{failure}</p>}
      {candidates.map((candidate) => (
        <article key={candidate.id} className="playbook-refinement" data-candidate={candidate.id}>
          <h4>{candidate.draft?.name ?? 'Playbook'}</h4>
          <p className="playbook-refinement__summary">{candidate.changeSummary}</p>
          <p className="playbook-refinement__sections">
            {candidate.changedSections.map(sectionLabel).join(', ')}
          </p>
          <button type="button" onClick={() => accept(candidate)}>
            Accept
          </button>
          <button type="button" onClick={() => dismiss(candidate)}>
            Dismiss
          </button>
        </article>
      ))}
      {accepted && (
        <div className="playbook-refinement__accepted">
          <p>{`Refinement applied to ${accepted.name}.`}</p>
          <PlaybookRevisionHistory playbookId={accepted.playbookId} />
        </div>
      )}
    </section>
  );
}
