// A learning folder's suggestions from its chats: each accepted into the folder's memory pack or
// dismissed.
import type { FolderMemoryCandidate } from '../../memory/folder-inbox';

const KIND_LABELS: Record<FolderMemoryCandidate['kind'], string> = {
  fact: 'Fact',
  constraint: 'Rule',
  decision: 'Decision',
  task: 'Task',
  artifact: 'Link',
};

export function FolderMemoryInbox({
  candidates,
  busy,
  onAccept,
  onDismiss,
}: {
  candidates: readonly FolderMemoryCandidate[];
  busy: boolean;
  onAccept(candidate: FolderMemoryCandidate): void;
  onDismiss(candidate: FolderMemoryCandidate): void;
}) {
  return (
    <ul className="folder-memory__inbox" aria-label="Suggestions">
      {candidates.map((candidate) => (
        <li key={candidate.id} data-candidate-id={candidate.id} data-kind={candidate.kind}>
          <strong>{KIND_LABELS[candidate.kind]}</strong>{' '}
          <span className="folder-memory__suggestion">
            {candidate.key ? `${candidate.key}: ${candidate.value}` : candidate.value}
          </span>
          {candidate.rationale && <small>{candidate.rationale}</small>}
          {candidate.source_conversation_title && <small>{`From ${candidate.source_conversation_title}`}</small>}
          <div className="delete-chat__actions">
            <button type="button" disabled={busy} onClick={() => onDismiss(candidate)}>
              Dismiss
            </button>
            <button type="button" disabled={busy} onClick={() => onAccept(candidate)}>
              Accept
            </button>
          </div>
        </li>
      ))}
    </ul>
  );
}
