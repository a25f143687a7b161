import { Fragment, useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { RULE_ACTION_LABELS, RULE_EVENT_LABELS } from './rule-labels';
import {
  draftFromRule,
  emptyRuleDraft,
  RULE_TEMPLATES,
  templateDraft,
  type RuleDraft,
} from './rule-draft';
import { deleteTurnRule, readTurnRules, saveTurnRule } from './rule-store';
import { RuleForm } from './RuleForm';
import type { TurnRule } from './turn-rule';
import './rules.css';

interface Editing {
  /** The rule whose row the form opens under; null for a new rule, opened under the list. */
  ruleId: string | null;
  draft: RuleDraft;
}

/** The settings section listing the turn rules, with one editor at a time. */
export function RulesSettings() {
  const [rules, setRules] = useState<TurnRule[]>([]);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [error, setError] = useState<string | null>(null);

  const run = useCallback((action: () => Promise<unknown>) => {
    setError(null);
    action()
      .then(() => readTurnRules())
      .then(setRules)
      .catch((failure: unknown) => setError(errorMessage(failure)));
  }, []);
  const reload = useCallback(() => run(async () => undefined), [run]);
  useEffect(reload, [reload]);

  const close = () => {
    setEditing(null);
    reload();
  };
  const form = editing && (
    <RuleForm
      key={editing.ruleId ?? 'new'}
      initial={editing.draft}
      onSaved={close}
      onCancel={() => setEditing(null)}
    />
  );

  return (
    <section className="settings-section" aria-label="Rules">
      <h2>Rules</h2>
      {error && (
        <p className="rule-form-error" role="alert">
          {error}
        </p>
      )}
      <ul className="rule-list">
        {rules.map((rule) => (
          <Fragment key={rule.id}>
            <li className="rule-row">
              <div className="rule-row-text">
                <span className="rule-row-name">{rule.name}</span>
                <span className="rule-row-subtitle">
                  {RULE_EVENT_LABELS[rule.event]}; {RULE_ACTION_LABELS[rule.action.type]}
                </span>
              </div>
              <div className="rule-row-actions">
                <button
                  type="button"
                  role="switch"
                  aria-checked={rule.enabled}
                  aria-label={`${rule.enabled ? 'Turn off' : 'Turn on'} ${rule.name}`}
                  onClick={() => run(() => saveTurnRule({ ...rule, enabled: !rule.enabled }))}
                >
                  {rule.enabled ? 'On' : 'Off'}
                </button>
                <button
                  type="button"
                  aria-label={`Edit ${rule.name}`}
                  onClick={() => setEditing({ ruleId: rule.id, draft: draftFromRule(rule) })}
                >
                  Edit
                </button>
                <button
                  type="button"
                  aria-label={`Delete ${rule.name}`}
                  onClick={() => run(() => deleteTurnRule(rule.id))}
                >
                  Delete
                </button>
              </div>
            </li>
            {editing?.ruleId === rule.id && <li className="rule-row-editor">{form}</li>}
          </Fragment>
        ))}
      </ul>
      {editing?.ruleId === null && form}
      {!editing && (
        <div className="rule-add">
          <button
            type="button"
            onClick={() => setEditing({ ruleId: null, draft: emptyRuleDraft() })}
          >
            Add rule
          </button>
          {RULE_TEMPLATES.map((template) => (
            <button
              key={template.label}
              type="button"
              onClick={() => setEditing({ ruleId: null, draft: templateDraft(template.label) })}
            >
              {template.label}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
