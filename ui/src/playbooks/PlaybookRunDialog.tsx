// The run dialog: the playbook's inputs, where it runs (current chat, new chat or an agent) and a dry run.
import { useState } from 'react';
import { useComposerSelection } from '../models/lists/composer-selection';
import { botDisplayName, useAgentsStore } from '../agents';
import { useConversationsStore } from '../data/conversations-store';
import { errorMessage } from '../lib/backend';
import { dryRunPlaybook, PlaybookInputError, runPlaybookInChat } from './playbook-run';
import type { Playbook } from './playbook-types';
import { initialValues, runningAgents, runRefusal, type RunDestination } from './run-dialog-rules';
import { runPlaybookInAgent } from './agent-run';
import { appAgentRunDeps, appChatRunDeps, appDryRunDeps } from './run-wiring';

const DESTINATIONS: [RunDestination, string][] = [
  ['current', 'Current chat'],
  ['new', 'New chat'],
  ['agent', 'Agent'],
];

export function PlaybookRunDialog(props: {
  playbook: Playbook;
  workspacePath: string | null;
  onStarted(): void;
  onClose(): void;
}) {
  const { playbook } = props;
  const inputs = playbook.manifest.inputs;
  const [values, setValues] = useState(() => initialValues(inputs));
  const [destination, setDestination] = useState<RunDestination>('new');
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [notice, setNotice] = useState<string | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const agents = runningAgents(useAgentsStore((state) => state.bots));
  const names = useAgentsStore((state) => state.names);
  const [agentId, setAgentId] = useState<string | null>(null);
  const activeId = useConversationsStore((state) => state.activeConversationId);
  const selection = useComposerSelection((state) => state.resolved);

  const runInput = (conversationId: string | null) => ({
    playbook,
    inputValues: values,
    conversationId,
    workspacePath: props.workspacePath,
    fallback: { providerId: selection?.providerId ?? null, model: selection?.model ?? null },
  });

  const attempt = async (work: () => Promise<void>) => {
    setBusy(true);
    setNotice(null);
    try {
      await work();
    } catch (error) {
      if (error instanceof PlaybookInputError) setErrors(error.validated.errorsByKey);
      setNotice(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };

  const run = () =>
    attempt(async () => {
      const refusal = runRefusal(inputs, values, destination, agents);
      setErrors(refusal?.errorsByKey ?? {});
      if (refusal) throw new Error(refusal.text);
      if (destination === 'agent') {
        await runPlaybookInAgent(appAgentRunDeps(), {
          playbook,
          inputValues: values,
          botId: agentId ?? agents[0]!.id,
          fallback: runInput(null).fallback,
        });
      } else {
        await runPlaybookInChat(appChatRunDeps(), runInput(destination === 'current' ? activeId : null));
      }
      props.onStarted();
    });

  const dryRun = () =>
    attempt(async () => {
      setPreview(null);
      setPreview(await dryRunPlaybook(appDryRunDeps, runInput(activeId)));
    });

  return (
    <div className="playbook-run" role="dialog" aria-label={`Run ${playbook.name}`}>
      <h2>Run {playbook.name}</h2>
      <p>{playbook.manifest.intentSummary}</p>
      {inputs.map((input) => (
        <label key={input.key} className={errors[input.key] ? 'playbook-run__input playbook-run__input--error' : 'playbook-run__input'}>
          {input.label}
          {input.required ? ' *' : ''}
          <input
            name={`playbook-input-${input.key}`}
            type={input.type === 'secret' ? 'password' : 'text'}
            placeholder={input.placeholder ?? ''}
            value={values[input.key] ?? ''}
            aria-invalid={errors[input.key] ? true : undefined}
            onChange={(event) => setValues({ ...values, [input.key]: event.target.value })}
          />
          <small>{errors[input.key] ?? input.description}</small>
        </label>
      ))}
      <fieldset className="playbook-run__destination">
        <legend>Run in</legend>
        {DESTINATIONS.map(([value, label]) => (
          <label key={value}>
            <input
              type="radio"
              name="playbook-destination"
              value={value}
              checked={destination === value}
              onChange={() => setDestination(value)}
            />
            {label}
          </label>
        ))}
        {destination === 'agent' && agents.length > 0 ? (
          <select
            name="playbook-agent"
            aria-label="Agent"
            value={agentId ?? agents[0]!.id}
            onChange={(event) => setAgentId(event.target.value)}
          >
            {agents.map((agent) => (
              <option key={agent.id} value={agent.id}>
                {botDisplayName(agent, names, 'Agent')}
              </option>
            ))}
          </select>
        ) : null}
      </fieldset>
      {notice ? (
        <p className="playbook-run__notice" role="alert">
          {notice}
        </p>
      ) : null}
      {preview ? <pre className="playbook-run__preview">{preview}</pre> : null}
      <div className="playbook-run__actions">
        <button type="button" className="playbook-run__start" disabled={busy} onClick={() => void run()}>
          Run
        </button>
        <button type="button" className="playbook-run__dry" disabled={busy} onClick={() => void dryRun()}>
          Dry run
        </button>
        <button type="button" onClick={props.onClose}>
          Cancel
        </button>
      </div>
    </div>
  );
}
