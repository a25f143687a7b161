// The agent dialog's knowledge sources: one switch per scope of each extension provider.
import { toggleScope, type KnowledgeChoice } from '../agent';

export interface KnowledgeSourcesProps {
  choices: readonly KnowledgeChoice[];
  onChange(choices: KnowledgeChoice[]): void;
}

export function KnowledgeSources({ choices, onChange }: KnowledgeSourcesProps) {
  if (choices.length === 0) return null;
  return (
    <fieldset className="agent-fieldset agent-knowledge">
      <legend>Knowledge sources</legend>
      {choices.map((choice) => (
        <div key={choice.providerKey} className="agent-knowledge__provider">
          <strong>{choice.label}</strong>
          {choice.scopes.map((scope) => (
            <label key={scope.id} className="agent-switch">
              <input
                type="checkbox"
                name={`agent-knowledge-${choice.providerKey}-${scope.id}`}
                checked={choice.chosen.includes(scope.id)}
                disabled={(scope.disabled || scope.unavailable) && !choice.chosen.includes(scope.id)}
                onChange={(event) => onChange(toggleScope(choices, choice.providerKey, scope.id, event.target.checked))}
              />
              <span>{scope.label}</span>
              {scope.description && <span className="agent-field__hint">{scope.description}</span>}
            </label>
          ))}
        </div>
      ))}
    </fieldset>
  );
}
