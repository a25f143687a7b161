// A learning folder's suggestions from its chats: each accepted into the folder's memory pack,
// edited first, or dismissed.
import { useState } from 'react';
import type { CandidateEdit, FolderMemoryCandidate } from '../../memory';
import { FOLDER_MEMORY_KIND_LABELS } from './folder-memory-kinds';
import { MemoryEntryFields } from './MemoryEntryFields';


export interface InboxActions {
  accept(candidate: FolderMemoryCandidate): void;
  dismiss(candidate: FolderMemoryCandidate): void;
  /** Answers whether the edit was saved. */
  edit(candidate: FolderMemoryCandidate, edit: CandidateEdit): Promise<boolean>;
}

function SuggestionEditor({
  candidate,
  onSave,
  onCancel,
}: {
  candidate: FolderMemoryCandidate;
  onSave(edit: CandidateEdit): void;
  onCancel(): void;
}) {
  const [key, setKey] = useState(candidate.key ?? '');
  const [value, setValue] = useState(candidate.value);
  return (
    <form
      className="folder-memory__editor"
      onSubmit={(event) => {
        event.preventDefault();
        onSave({ key, value });
      }}
    >
      <MemoryEntryFields
        name="suggestion"
        valueLabel="Suggestion"
        entryKey={key}
        value={value}
        onKey={setKey}
        onValue={setValue}
      />
      <div className="delete-chat__actions">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit">Save</button>
      </div>
    </form>
  );
}

function Suggestion({ candidate, busy, actions }: { candidate: FolderMemoryCandidate; busy: boolean; actions: InboxActions }) {
  const [editing, setEditing] = useState(false);
  return (
    <li data-candidate-id={candidate.id} data-kind={candidate.kind}>
      <strong>{FOLDER_MEMORY_KIND_LABELS[candidate.kind]}</strong>{' '}
      <span className="folder-memory__suggestion">
        {candidate.key ? `${candidate.key}: ${candidate.value}` : candidate.value}
      </span>
      {candidate.rationale && <small>{candidate.rationale}</small>}
      {candidate.source_conversation_title && <small>{`From ${candidate.source_conversation_title}`}</small>}
      {editing ? (
        <SuggestionEditor
          candidate={candidate}
          onCancel={() => setEditing(false)}
          onSave={(edit) => void actions.edit(candidate, edit).then((saved) => saved && setEditing(false))}
        />
      ) : (
        <div className="delete-chat__actions">
          <button type="button" disabled={busy} onClick={() => actions.dismiss(candidate)}>
            Dismiss
          </button>
          <button type="button" disabled={busy} onClick={() => setEditing(true)}>
            Edit
          </button>
          <button type="button" disabled={busy} onClick={() => actions.accept(candidate)}>
            Accept
          </button>
        </div>
      )}
    </li>
  );
}

export function FolderMemoryInbox({
  candidates,
  busy,
  actions,
}: {
  candidates: readonly FolderMemoryCandidate[];
  busy: boolean;
  actions: InboxActions;
}) {
  return (
    <ul className="folder-memory__inbox" aria-label="Suggestions">
      {candidates.map((candidate) => (
        <Suggestion key={candidate.id} candidate={candidate} busy={busy} actions={actions} />
      ))}
    </ul>
  );
}
