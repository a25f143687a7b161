// A settings field that runs a command of its extension and shows what it answered.
import { useState } from 'react';
import { errorText, isRecord, nonBlank } from '../contributions/invoke';
import type { ExtensionRecord } from '../../extension-records/records';
import { runExtensionCommand } from '../runtime/setup';
import type { SettingsField } from './settings-fields';

type Outcome = { message: string; failed: boolean } | null;

/** The answer's own message, else the field's success message. */
function answerMessage(answer: unknown, successMessage: string | undefined): string | null {
  if (typeof answer === 'string' && nonBlank(answer)) return answer;
  if (isRecord(answer) && nonBlank(answer.message)) return answer.message as string;
  return successMessage ?? null;
}

export function SettingsActionField({ record, field }: { record: ExtensionRecord; field: SettingsField }) {
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const action = field.action;
  if (!action) return null;
  const run = () => {
    setRunning(true);
    setOutcome(null);
    const payload = 'payload' in action ? action.payload : { fieldKey: field.key };
    runExtensionCommand(record.id, action.command, [payload])
      .then((answer) => {
        const message = answerMessage(answer, action.successMessage);
        setOutcome(message ? { message, failed: false } : null);
      })
      .catch((error: unknown) => setOutcome({ message: errorText(error), failed: true }))
      .finally(() => setRunning(false));
  };
  return (
    <div className="extension-settings__field extension-settings__action" data-field={field.key}>
      <span>{field.title}</span>
      <button type="button" disabled={running} onClick={run}>
        {action.label ?? field.title}
      </button>
      {field.description ? <span className="muted">{field.description}</span> : null}
      {outcome ? (
        <span className={outcome.failed ? 'extension-settings__error' : 'extension-settings__result'} role={outcome.failed ? 'alert' : 'status'}>
          {outcome.message}
        </span>
      ) : null}
    </div>
  );
}
