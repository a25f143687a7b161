// The fields of a folder trigger: the folder, its file patterns, the changes to react to and the
// settle time. Used by the task editor and the playbook schedules.
import { CHANGE_KINDS } from './trigger';
import type { ChangeKind } from './task-types';

export interface FolderFields {
  folderPath: string;
  /** File patterns separated by commas or line breaks. */
  include: string;
  changeKinds: ChangeKind[];
  settleSeconds: number;
}

export function FolderTriggerFields(props: {
  /** Prefix of the field names: "{prefix}-folder", "{prefix}-patterns", "{prefix}-settle". */
  prefix: string;
  value: FolderFields;
  onChange(patch: Partial<FolderFields>): void;
  /** Opens the system folder dialog; without it the folder is typed. */
  onChooseFolder?(): void;
}) {
  const { prefix, value, onChange, onChooseFolder } = props;
  return (
    <>
      {onChooseFolder ? (
        <div className="task-editor__folder">
          <span>Folder</span>
          <span className="task-editor__folder-path" data-testid={`${prefix}-folder`}>
            {value.folderPath || 'No folder chosen'}
          </span>
          <button type="button" onClick={onChooseFolder}>
            Choose folder
          </button>
        </div>
      ) : (
        <label>
          Folder
          <input name={`${prefix}-folder`} aria-label="Folder" value={value.folderPath} onChange={(event) => onChange({ folderPath: event.target.value })} />
        </label>
      )}
      <label>
        File patterns
        <textarea name={`${prefix}-patterns`} aria-label="File patterns" value={value.include} onChange={(event) => onChange({ include: event.target.value })} />
      </label>
      <fieldset>
        <legend>Changes</legend>
        {CHANGE_KINDS.map((kind) => {
          const checked = value.changeKinds.includes(kind);
          return (
            <label key={kind}>
              <input
                type="checkbox"
                name={`${prefix}-change-${kind}`}
                checked={checked}
                disabled={checked && value.changeKinds.length === 1}
                onChange={() =>
                  onChange({ changeKinds: checked ? value.changeKinds.filter((k) => k !== kind) : [...value.changeKinds, kind] })
                }
              />
              {kind}
            </label>
          );
        })}
      </fieldset>
      <label>
        Settle time
        <input
          type="number"
          min={1}
          name={`${prefix}-settle`}
          aria-label="Settle time"
          value={value.settleSeconds}
          onChange={(event) => onChange({ settleSeconds: Number(event.target.value) })}
        />
      </label>
    </>
  );
}
