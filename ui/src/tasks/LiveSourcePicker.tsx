// The live source of a watcher or source reminder: which source, its request and the instructions.
import {
  chooseSource,
  findSourceOption,
  parseSourceRequest,
  setSourceField,
  sourceFields,
  type SourceField,
  type SourceOption,
} from './source-options';
import type { TaskDraft } from './task-draft';

export interface LiveSourcePickerProps {
  draft: TaskDraft;
  options: readonly SourceOption[];
  patch(change: Partial<TaskDraft>): void;
}

const optionKey = (serverId: string, toolName: string) => `${serverId}\n${toolName}`;

function requestOf(text: string): Record<string, unknown> {
  try {
    return parseSourceRequest(text);
  } catch {
    return {};
  }
}

function FieldInput(props: { field: SourceField; value: unknown; onChange(value: string | boolean): void }) {
  const { field, value } = props;
  const name = `task-source-field-${field.key}`;
  if (field.kind === 'boolean') {
    return (
      <label>
        <input type="checkbox" name={name} checked={value === true} onChange={(event) => props.onChange(event.target.checked)} />
        {field.label}
      </label>
    );
  }
  return (
    <label>
      {field.label}
      {field.kind === 'enum' ? (
        <select name={name} aria-label={field.label} value={value === undefined ? '' : String(value)} onChange={(event) => props.onChange(event.target.value)}>
          <option value="" />
          {field.options.map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
        </select>
      ) : (
        <input
          name={name}
          aria-label={field.label}
          type={field.kind === 'string' ? 'text' : 'number'}
          value={value === undefined ? '' : String(value)}
          onChange={(event) => props.onChange(event.target.value)}
        />
      )}
    </label>
  );
}

export function LiveSourcePicker({ draft, options, patch }: LiveSourcePickerProps) {
  const watcher = draft.taskType === 'watcher';
  const mode = watcher ? 'watch' : 'context';
  const instructions = watcher ? draft.watchInstructions : draft.contextInstructions;
  const chosen = findSourceOption(options, draft.sourceServerId, draft.sourceToolName);
  const request = requestOf(draft.sourceRequest);

  const pick = (key: string) => {
    const next = options.find((option) => optionKey(option.serverId, option.name) === key);
    if (!next) return;
    const choice = chooseSource({ instructions, request }, chosen, next, mode);
    patch({
      sourceServerId: next.serverId,
      sourceToolName: next.name,
      sourceRequest: JSON.stringify(choice.request, null, 2),
      ...(watcher ? { watchInstructions: choice.instructions } : { contextInstructions: choice.instructions }),
    });
  };

  if (options.length === 0) return <p className="task-editor__source">No live data sources are available yet.</p>;

  return (
    <div className="task-editor__source">
      <label>
        Live source
        <select
          name="task-source"
          aria-label="Live source"
          value={chosen ? optionKey(chosen.serverId, chosen.name) : ''}
          onChange={(event) => pick(event.target.value)}
        >
          <option value="">Choose a source</option>
          {options.map((option) => (
            <option key={optionKey(option.serverId, option.name)} value={optionKey(option.serverId, option.name)}>
              {option.label}
            </option>
          ))}
        </select>
      </label>
      {chosen &&
        sourceFields(chosen.inputSchema).map((field) => (
          <FieldInput
            key={field.key}
            field={field}
            value={request[field.key]}
            onChange={(value) => patch({ sourceRequest: JSON.stringify(setSourceField(request, field, value), null, 2) })}
          />
        ))}
      <details>
        <summary>Advanced request (JSON)</summary>
        <textarea
          name="task-source-request"
          aria-label="Source request"
          value={draft.sourceRequest}
          onChange={(event) => patch({ sourceRequest: event.target.value })}
        />
      </details>
      <label>
        {watcher ? 'What to look for' : 'Instructions for the model'}
        <textarea
          name={watcher ? 'task-watch-instructions' : 'task-context-instructions'}
          aria-label={watcher ? 'Watch instructions' : 'Context instructions'}
          value={instructions}
          onChange={(event) =>
            patch(watcher ? { watchInstructions: event.target.value } : { contextInstructions: event.target.value })
          }
        />
      </label>
    </div>
  );
}
