// The playbook editor: name, description, scope, the manifest's fields and the Markdown body.
import { useState } from 'react';
import { errorMessage } from '../lib/backend';
import { emptyInput, saveEditorDraft, type InputDraft, type PlaybookEditorDraft } from './editor-draft';
import type { PlaybookInputType } from './playbook-manifest';
import type { Playbook } from './playbook-types';

type TextField = 'stepsText' | 'approvalsText' | 'guardrailsText' | 'successText' | 'examplesText';

const LIST_FIELDS: [TextField, string][] = [
  ['stepsText', 'Workflow steps (one per line, "Title: detail")'],
  ['approvalsText', 'Manual checkpoints (one per line)'],
  ['guardrailsText', 'Guardrails (one per line)'],
  ['successText', 'Success criteria (one per line)'],
  ['examplesText', 'Example invocations (one per line)'],
];

function InputRow(props: { input: InputDraft; index: number; onChange(input: InputDraft | null): void }) {
  const { input, index } = props;
  const set = (patch: Partial<InputDraft>) => props.onChange({ ...input, ...patch });
  return (
    <li className="playbook-editor__input">
      <input
        name={`input-key-${index}`}
        aria-label="Input key"
        placeholder="key"
        value={input.key}
        onChange={(event) => set({ key: event.target.value })}
      />
      <input
        name={`input-label-${index}`}
        aria-label="Input label"
        placeholder="Label"
        value={input.label}
        onChange={(event) => set({ label: event.target.value })}
      />
      <select
        name={`input-type-${index}`}
        aria-label="Input type"
        value={input.type}
        onChange={(event) => set({ type: event.target.value as PlaybookInputType })}
      >
        <option value="string">Text</option>
        <option value="path">Path</option>
        <option value="secret">Secret</option>
      </select>
      <label>
        <input type="checkbox" checked={input.required} onChange={(event) => set({ required: event.target.checked })} />
        Required
      </label>
      <input
        name={`input-description-${index}`}
        aria-label="Input description"
        placeholder="Description"
        value={input.description}
        onChange={(event) => set({ description: event.target.value })}
      />
      <button type="button" onClick={() => props.onChange(null)}>
        Remove
      </button>
    </li>
  );
}

export function PlaybookEditor(props: {
  initial: PlaybookEditorDraft;
  workspacePath: string | null;
  onSaved(playbook: Playbook): void;
  onCancel(): void;
}) {
  const [draft, setDraft] = useState(props.initial);
  const [error, setError] = useState<string | null>(null);
  const patch = (next: Partial<PlaybookEditorDraft>) => setDraft({ ...draft, ...next });
  const setInput = (index: number, input: InputDraft | null) => {
    const inputs = [...draft.inputs];
    if (input) inputs[index] = input;
    else inputs.splice(index, 1);
    patch({ inputs });
  };
  const save = async () => {
    try {
      props.onSaved(await saveEditorDraft(draft, props.workspacePath));
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };
  return (
    <form
      className="playbook-editor"
      aria-label="Playbook editor"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <h2>{draft.id ? `Edit ${props.initial.name}` : 'New playbook'}</h2>
      <label>
        Name
        <input name="playbook-name" value={draft.name} onChange={(event) => patch({ name: event.target.value })} />
      </label>
      <label>
        Description
        <input name="playbook-description" value={draft.description} onChange={(event) => patch({ description: event.target.value })} />
      </label>
      <label>
        Scope
        <select
          name="playbook-scope"
          value={draft.scopeType}
          onChange={(event) => patch({ scopeType: event.target.value === 'workspace' ? 'workspace' : 'personal' })}
        >
          <option value="personal">Personal</option>
          <option value="workspace">This workspace</option>
        </select>
      </label>
      <label>
        Intent
        <input name="playbook-intent" value={draft.intentSummary} onChange={(event) => patch({ intentSummary: event.target.value })} />
      </label>
      <label>
        When to use
        <input name="playbook-when" value={draft.whenToUse} onChange={(event) => patch({ whenToUse: event.target.value })} />
      </label>
      <fieldset>
        <legend>Inputs</legend>
        <ul>
          {draft.inputs.map((input, index) => (
            <InputRow key={index} input={input} index={index} onChange={(next) => setInput(index, next)} />
          ))}
        </ul>
        <button type="button" onClick={() => patch({ inputs: [...draft.inputs, emptyInput()] })}>
          Add input
        </button>
      </fieldset>
      {LIST_FIELDS.map(([field, label]) => (
        <label key={field}>
          {label}
          <textarea name={`playbook-${field}`} rows={3} value={draft[field]} onChange={(event) => patch({ [field]: event.target.value })} />
        </label>
      ))}
      <label>
        Instructions (Markdown; leave empty to generate them from the fields above)
        <textarea name="playbook-body" rows={8} value={draft.body} onChange={(event) => patch({ body: event.target.value })} />
      </label>
      {error ? (
        <p className="playbook-editor__error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="playbook-editor__actions">
        <button type="submit" className="playbook-editor__save">
          Save playbook
        </button>
        <button type="button" onClick={props.onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}
