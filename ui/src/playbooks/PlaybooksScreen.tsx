// The Playbooks screen: saved playbooks and the built-in templates, the editor, the run dialog,
// and for the selected playbook its memory packs, schedules and run history.
import { useCallback, useEffect, useState } from 'react';
import { usePlaybooksChanged } from './playbooks-changed';
import { useOpenWorkspacePath } from '../data/open-workspace';
import { errorMessage } from '../lib/backend';
import { getBuiltInPlaybookIcon, getBuiltInPlaybooks } from './builtin-playbooks';
import { draftFromPlaybook, emptyEditorDraft, type PlaybookEditorDraft } from './editor-draft';
import { deletePlaybook, listAvailablePlaybooks } from './playbook-records';
import type { Playbook } from './playbook-types';
import { PlaybookEditor } from './PlaybookEditor';
import { PlaybookLearning } from './PlaybookLearning';
import { PlaybookPacks } from './PlaybookPacks';
import { SkillImportButton } from './SkillImportButton';
import { PlaybookRunDialog } from './PlaybookRunDialog';
import { PlaybookSchedules } from './PlaybookSchedules';
import './playbooks.css';

function PlaybookRow(props: {
  playbook: Playbook;
  selected: boolean;
  onSelect(): void;
  onRun(): void;
  onEdit(): void;
  onDelete?(): void;
}) {
  const { playbook } = props;
  const icon = getBuiltInPlaybookIcon(playbook.id);
  return (
    <li className="playbooks__row" data-playbook={playbook.id} aria-selected={props.selected}>
      <button type="button" className="playbooks__name" onClick={props.onSelect}>
        {icon ? <span aria-hidden="true">{icon} </span> : null}
        {playbook.name}
      </button>
      <p className="playbooks__description">{playbook.description}</p>
      <button type="button" className="playbooks__run" onClick={props.onRun}>
        Run
      </button>
      <button type="button" className="playbooks__edit" onClick={props.onEdit}>
        {props.onDelete ? 'Edit' : 'Save a copy'}
      </button>
      {props.onDelete ? (
        <button type="button" className="playbooks__delete" onClick={props.onDelete}>
          Delete
        </button>
      ) : null}
    </li>
  );
}

export function PlaybooksScreen(props: { onOpenChat(): void }) {
  const workspacePath = useOpenWorkspacePath() || null;
  const [saved, setSaved] = useState<Playbook[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [editing, setEditing] = useState<PlaybookEditorDraft | null>(null);
  const [running, setRunning] = useState<Playbook | null>(null);
  const [deleting, setDeleting] = useState<Playbook | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const templates = getBuiltInPlaybooks(workspacePath);
  const load = useCallback(async () => setSaved(await listAvailablePlaybooks(workspacePath)), [workspacePath]);
  useEffect(() => {
    void load().catch((error: unknown) => setNotice(errorMessage(error)));
  }, [load]);
  usePlaybooksChanged(useCallback(() => void load().catch(() => undefined), [load]));
  const selected = [...saved, ...templates].find((playbook) => playbook.id === selectedId) ?? null;

  const confirmDelete = async (playbook: Playbook) => {
    try {
      await deletePlaybook(playbook.id);
      setNotice(`Deleted ${playbook.name}.`);
      if (selectedId === playbook.id) setSelectedId(null);
    } catch (error) {
      setNotice(errorMessage(error));
    }
    setDeleting(null);
    await load().catch(() => undefined);
  };

  const row = (playbook: Playbook, own: boolean) => (
    <PlaybookRow
      key={playbook.id}
      playbook={playbook}
      selected={playbook.id === selectedId}
      onSelect={() => setSelectedId(playbook.id)}
      onRun={() => setRunning(playbook)}
      onEdit={() => setEditing(draftFromPlaybook(playbook))}
      {...(own ? { onDelete: () => setDeleting(playbook) } : {})}
    />
  );

  return (
    <div className="playbooks" aria-label="Playbooks">
      <header className="playbooks__header">
        <h1>Playbooks</h1>
        <button type="button" className="playbooks__new" onClick={() => setEditing(emptyEditorDraft())}>
          New playbook
        </button>
        <SkillImportButton
          workspacePath={workspacePath}
          onSaved={(playbook) => {
            setSelectedId(playbook.id);
            setNotice(`Saved ${playbook.name}.`);
            void load();
          }}
        />
      </header>
      {notice ? (
        <p className="playbooks__notice" role="status">
          {notice}
        </p>
      ) : null}
      {deleting ? (
        <p className="playbooks__confirm" role="alert">
          Delete {deleting.name}? Its schedules and revisions go with it.{' '}
          <button type="button" onClick={() => void confirmDelete(deleting)}>
            Delete
          </button>
          <button type="button" onClick={() => setDeleting(null)}>
            Cancel
          </button>
        </p>
      ) : null}
      {editing ? (
        <PlaybookEditor
          initial={editing}
          workspacePath={workspacePath}
          onSaved={(playbook) => {
            setEditing(null);
            setSelectedId(playbook.id);
            setNotice(`Saved ${playbook.name}.`);
            void load();
          }}
          onCancel={() => setEditing(null)}
        />
      ) : null}
      {running ? (
        <PlaybookRunDialog
          playbook={running}
          workspacePath={workspacePath}
          onStarted={() => {
            setRunning(null);
            props.onOpenChat();
          }}
          onClose={() => setRunning(null)}
        />
      ) : null}
      <section className="playbooks__saved" aria-label="Saved playbooks">
        <h2>Saved playbooks</h2>
        {saved.length === 0 ? <p>No saved playbooks yet. Save a copy of a template or make a new one.</p> : null}
        <ul>{saved.map((playbook) => row(playbook, true))}</ul>
      </section>
      {selected ? (
        <section className="playbooks__detail" aria-label={selected.name}>
          <h2>{selected.name}</h2>
          <pre className="playbooks__body">{selected.body_markdown}</pre>
          {saved.includes(selected) ? <PlaybookPacks playbookId={selected.id} /> : null}
          {saved.includes(selected) ? <PlaybookLearning playbook={selected} onChanged={() => void load()} /> : null}
          <PlaybookSchedules playbook={selected} workspacePath={workspacePath} />
        </section>
      ) : null}
      <section className="playbooks__templates" aria-label="Templates">
        <h2>Templates</h2>
        <ul>{templates.map((playbook) => row(playbook, false))}</ul>
      </section>
    </div>
  );
}
