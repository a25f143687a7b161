import { useState, type ReactNode } from 'react';
import { errorMessage } from '../../lib/backend';
import { RULE_ACTION_LABELS, RULE_EVENT_LABELS } from './rule-labels';
import {
  changeDraftEvent,
  draftToRule,
  RULE_CATEGORIES,
  type RuleCategory,
  type RuleDraft,
} from './rule-draft';
import { saveTurnRule } from './rule-store';
import {
  ACTIONS_BY_EVENT,
  TURN_RULE_EVENTS,
  type TurnRuleActionType,
  type TurnRuleEvent,
} from './turn-rule';
import './rules.css';

export interface RuleFormProps {
  initial: RuleDraft;
  onSaved: () => void;
  onCancel: () => void;
}

function Field(props: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="rule-field">
      <span className="rule-field-label">{props.label}</span>
      {props.children}
      {props.hint && <span className="rule-field-hint">{props.hint}</span>}
    </label>
  );
}

const isToolEvent = (event: TurnRuleEvent) =>
  event === 'pre_tool_use' || event === 'post_tool_use';

export function RuleForm({ initial, onSaved, onCancel }: RuleFormProps) {
  const [draft, setDraft] = useState<RuleDraft>(initial);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const update = (patch: Partial<RuleDraft>) => setDraft((current) => ({ ...current, ...patch }));
  const textField = (label: string, name: keyof RuleDraft & string, hint?: string) => (
    <Field label={label} hint={hint}>
      <input
        name={name}
        value={String(draft[name])}
        onChange={(event) => update({ [name]: event.target.value })}
      />
    </Field>
  );

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await saveTurnRule(draftToRule(draft));
      onSaved();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <form
      className="rule-form"
      onSubmit={(event) => {
        event.preventDefault();
        if (!saving) void save();
      }}
    >
      {textField('Name', 'name')}
      {textField('Description', 'description')}
      <label className="rule-field rule-field-inline">
        <input
          type="checkbox"
          name="enabled"
          checked={draft.enabled}
          onChange={(event) => update({ enabled: event.target.checked })}
        />
        <span className="rule-field-label">Enabled</span>
      </label>
      <Field label="When">
        <select
          name="event"
          value={draft.event}
          onChange={(event) =>
            setDraft(changeDraftEvent(draft, event.target.value as TurnRuleEvent))
          }
        >
          {TURN_RULE_EVENTS.map((event) => (
            <option key={event} value={event}>
              {RULE_EVENT_LABELS[event]}
            </option>
          ))}
        </select>
      </Field>
      <Field label="Action">
        <select
          name="actionType"
          value={draft.actionType}
          onChange={(event) => update({ actionType: event.target.value as TurnRuleActionType })}
        >
          {ACTIONS_BY_EVENT[draft.event].map((action) => (
            <option key={action} value={action}>
              {RULE_ACTION_LABELS[action]}
            </option>
          ))}
        </select>
      </Field>

      {draft.actionType === 'add_guidance' && textField('Guidance', 'guidance')}
      {draft.actionType === 'run_command' ? (
        <>
          {textField('Command', 'command')}
          {textField('Folder', 'cwd')}
          <Field label="Timeout (ms)">
            <input
              name="timeoutMs"
              type="number"
              min={1}
              value={draft.timeoutMs}
              onChange={(event) => update({ timeoutMs: event.target.value })}
            />
          </Field>
        </>
      ) : (
        draft.actionType !== 'add_guidance' && textField('Message', 'message')
      )}

      {textField('Text to match', 'textIncludes', 'Comma-separated; any one of them is enough.')}
      {isToolEvent(draft.event) && (
        <>
          <Field label="Actions">
            <select
              name="category"
              value={draft.category}
              onChange={(event) => update({ category: event.target.value as RuleCategory })}
            >
              {RULE_CATEGORIES.map((category) => (
                <option key={category.id} value={category.id}>
                  {category.label}
                </option>
              ))}
            </select>
          </Field>
          {draft.category === 'custom' &&
            textField('Action names', 'toolNames', 'Comma-separated.')}
          {textField('Command contains', 'commandIncludes', 'Comma-separated.')}
          {draft.event === 'post_tool_use' &&
            textField('Result contains', 'resultIncludes', 'Comma-separated.')}
        </>
      )}

      {error && (
        <p className="rule-form-error" role="alert">
          {error}
        </p>
      )}
      <div className="rule-form-actions">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" disabled={saving}>
          Save
        </button>
      </div>
    </form>
  );
}
