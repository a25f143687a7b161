import { useEffect, useRef, useState } from 'react';
import { chatRuntime } from '../agent/chat-runtime';
import { useConversationsStore } from '../data/conversations-store';
import { errorMessage } from '../lib/backend';
import { useApprovalStore } from '../tools';
import { AgentDialog } from './AgentDialog';
import { ChatApprovals, useBotApprovals } from './approvals/ChatApprovals';
import { agentActivity } from './agent-activity';
import { keptWorkspaceText } from './agent-delete';
import { openBotLocalChat } from './agent-chats';
import {
  type AgentDraft,
  containerSetupChanged,
  copyDraft,
  draftFromRecord,
  emptyAgentDraft,
} from './agent-draft';
import { botDisplayName, listedBots } from './agent-names';
import { useAgentNotices } from './processor/agent-notices';
import { capabilityMarks, chatHint, isBotRunning, statusDot, statusLine } from './agent-status';
import { useAgentsStore } from './agents-store';
import { useBotBusyStore } from './processor/busy-marker';
import { type BotRecord, CONTAINER_RUNTIME_ID } from './bot-types';
import './agents.css';

/** A running agent is stopped first and deleted this long after. */
const DELETE_AFTER_STOP_MS = 300;

type Editor =
  | { kind: 'new'; draft: AgentDraft; notice: string | null }
  | { kind: 'edit'; record: BotRecord; draft: AgentDraft; notice: string | null };

const FOLDER_NOTICES = {
  workspace:
    'This agent came from another device. Pick the matching folder here, then save and start it.',
  access:
    "One of this agent's folders is not available here. Update folder access, then save and start it.",
} as const;

function DeleteConfirm(props: {
  record: BotRecord;
  name: string;
  onConfirm: (deleteContainer: boolean) => void;
  onCancel: () => void;
}) {
  const [deleteContainer, setDeleteContainer] = useState(false);
  const kept = keptWorkspaceText(props.record);
  return (
    <div className="agent-confirm" role="alertdialog" aria-label="Delete this agent?">
      <h3>Delete this agent?</h3>
      <p>{`${props.name} will be stopped if running and permanently deleted. This can't be undone.`}</p>
      {kept && <p data-field="kept-workspace">{kept}</p>}
      {props.record.runtime_id === CONTAINER_RUNTIME_ID && (
        <label className="agent-switch">
          <input
            type="checkbox"
            name="delete-container"
            checked={deleteContainer}
            onChange={(event) => setDeleteContainer(event.target.checked)}
          />
          <span>Delete associated container</span>
          <span className="agent-field__hint">
            Leave this off to keep the stopped container for inspection or manual cleanup.
          </span>
        </label>
      )}
      <div className="agent-dialog__actions">
        <button type="button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" onClick={() => props.onConfirm(deleteContainer)}>
          Delete
        </button>
      </div>
    </div>
  );
}

/** The dialog closes this long after the start-up completed. */
const STARTUP_CLOSE_DELAY_MS = 220;

/** Follows the sandbox start-up of an agent being created or saved. */
function StartupDialog(props: { botId: string | null; name: string; onDone: (botId: string) => void; onDismiss: () => void }) {
  const progress = useAgentsStore((state) => state.startupProgress);
  const shown = progress && (props.botId === null || progress.bot_id === props.botId) ? progress : null;
  const onDone = useRef(props.onDone);
  onDone.current = props.onDone;
  useEffect(() => {
    if (shown?.status !== 'completed') return;
    const timer = setTimeout(() => onDone.current(shown.bot_id), STARTUP_CLOSE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [shown]);
  return (
    <div className="agent-startup" role="dialog" aria-label={props.name}>
      <h3>{props.name}</h3>
      <p>{shown?.message || 'Starting container'}</p>
      {typeof shown?.progress === 'number' && <progress max={1} value={shown.progress} />}
      {shown?.status === 'failed' && (
        <button type="button" onClick={props.onDismiss}>
          Dismiss
        </button>
      )}
    </div>
  );
}

/** The agents: a searchable list beside the settings of the selected one. */
export function AgentsScreen({ onOpenChat }: { onOpenChat: () => void }) {
  const { bots, names, folderIssues, loaded } = useAgentsStore();
  const notices = useAgentNotices((state) => state.notices);
  const busy = useBotBusyStore((state) => state.counts);
  const working = (record: BotRecord) => (busy[record.id] ?? 0) > 0;
  const [search, setSearch] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [deleting, setDeleting] = useState<BotRecord | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [message, setMessage] = useState<{ title: string; body: string | null } | null>(null);
  const [created, setCreated] = useState<string | null>(null);
  const [highlighted, setHighlighted] = useState<string | null>(null);
  const [startup, setStartup] = useState<{ botId: string | null; name: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const conversations = useConversationsStore((state) => state.conversations);
  const pendingApprovals = useApprovalStore((state) => state.pendingByConversation);
  const chatApprovals = useBotApprovals();
  const activityOf = (record: BotRecord) =>
    agentActivity(record.id, conversations, pendingApprovals, chatApprovals);
  const waitingFor = (record: BotRecord) => activityOf(record).approvals.length;

  useEffect(() => {
    void useAgentsStore.getState().loadBots().catch((failure: unknown) => setError(errorMessage(failure)));
  }, []);

  const listed = listedBots(bots, names, search);
  const selected = listed.find((bot) => bot.id === selectedId) ?? listed[0] ?? null;
  const nameOf = (record: BotRecord) => botDisplayName(record, names);
  const selectedWaiting = selected ? waitingFor(selected) : 0;

  const run = (action: () => Promise<unknown>) => {
    setError(null);
    setMessage(null);
    setCreated(null);
    action().catch((failure: unknown) => setError(errorMessage(failure)));
  };

  const openChat = (botId: string, fresh: boolean) =>
    run(async () => {
      await openBotLocalChat(botId, fresh);
      onOpenChat();
    });

  const openConversation = (conversationId: string) =>
    run(async () => {
      await chatRuntime().openConversation(conversationId);
      onOpenChat();
    });

  const openEditor = (record: BotRecord) => {
    const issue = folderIssues[record.id];
    setSelectedId(record.id);
    setEditor({
      kind: 'edit',
      record,
      draft: draftFromRecord(record, names[record.id] ?? ''),
      notice: issue ? FOLDER_NOTICES[issue] : null,
    });
  };

  const remove = (record: BotRecord, deleteContainer: boolean) => {
    setDeleting(null);
    run(async () => {
      const store = useAgentsStore.getState();
      if (isBotRunning(record)) {
        await store.stopBot(record.id);
        await new Promise((resolve) => setTimeout(resolve, DELETE_AFTER_STOP_MS));
      }
      await store.deleteBot(record.id, { deleteContainer });
      if (selectedId === record.id) setSelectedId(null);
    });
  };

  const dialog = editor && (
    <AgentDialog
      key={editor.kind === 'edit' ? editor.record.id : 'new'}
      initial={editor.draft}
      editing={editor.kind === 'edit' ? editor.record : null}
      notice={editor.notice}
      onCancel={() => setEditor(null)}
      onSaving={(input) => {
        const before = editor.kind === 'edit' ? editor.record : null;
        if (!containerSetupChanged(before, input)) return;
        useAgentsStore.getState().clearBotStartupProgress();
        setStartup({ botId: before?.id ?? null, name: input.name?.trim() || 'Agent' });
      }}
      onFailed={() => setStartup(null)}
      onSaved={(record, name) => {
        setStartup((current) => (current ? { ...current, botId: record.id } : null));
        if (record.runtime_id !== CONTAINER_RUNTIME_ID) setHighlighted(record.id);
        setSelectedId(record.id);
        setMessage(
          editor.kind === 'new'
            ? { title: `${name || 'Agent'} is ready.`, body: null }
            : { title: 'Agent saved successfully', body: name || 'Changes are ready to use.' },
        );
        setCreated(editor.kind === 'new' ? record.id : null);
        setEditor(null);
      }}
    />
  );

  if (loaded && bots.length === 0 && !editor) {
    return (
      <section className="agents-screen agents-screen--empty" data-screen="agents" aria-label="Agents">
        <h2>Agents</h2>
        <p>Agents work on their own, in this window or from the chats they are reachable in.</p>
        {error && <p className="agent-dialog__problem" role="alert">{error}</p>}
        <button type="button" onClick={() => setEditor({ kind: 'new', draft: emptyAgentDraft(), notice: null })}>
          Create your first agent
        </button>
      </section>
    );
  }

  return (
    <section className="agents-screen" data-screen="agents" aria-label="Agents">
      <div className="agents-list">
        <div className="agents-list__head">
          <h2>Agents</h2>
          <button type="button" onClick={() => setEditor({ kind: 'new', draft: emptyAgentDraft(), notice: null })}>
            New agent
          </button>
        </div>
        <input
          type="search"
          name="agents-search"
          placeholder="Search agents"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        {listed.length === 0 && <p className="agents-list__none">No agents found</p>}
        <ul>
          {listed.map((record) => {
            const issue = folderIssues[record.id];
            const running = isBotRunning(record);
            const activity = activityOf(record);
            // The chat where the newest approval waits, else the latest one.
            const waiting = activity.approvals[0];
            const review = waiting ? (waiting.conversationId ?? activity.latestConversationId) : null;
            const waitingCount = waitingFor(record);
            return (
              <li
                key={record.id}
                className="agent-row"
                data-agent-id={record.id}
                data-highlighted={highlighted === record.id || undefined}
                aria-selected={selected?.id === record.id}
                onClick={() => setSelectedId(record.id)}
              >
                <span
                  className={`agent-row__dot agent-row__dot--${statusDot(record, waitingCount)}`}
                  aria-hidden
                />
                <span className="agent-row__name">{nameOf(record)}</span>
                <span className="agent-row__status">
                  {statusLine(record, waitingCount, issue, working(record))}
                </span>
                {notices[record.id] && (
                  <span className="agent-row__notice" role="status">
                    {notices[record.id]}
                  </span>
                )}
                {record.queue_length > 0 && (
                  <span className="agent-row__queue">{`${record.queue_length} waiting`}</span>
                )}
                <ul className="agent-row__marks">
                  {capabilityMarks(record, false).map((mark) => (
                    <li key={mark.label} data-on={mark.on}>
                      {mark.label}
                    </li>
                  ))}
                </ul>
                {!running && <span className="agent-field__hint">{chatHint(issue)}</span>}
                <span className="agent-row__actions">
                  {running && (
                    <button type="button" onClick={() => openChat(record.id, true)}>
                      New chat
                    </button>
                  )}
                  <button type="button" onClick={() => openEditor(record)}>
                    Edit
                  </button>
                  <button type="button" onClick={() => setRenaming({ id: record.id, name: names[record.id] ?? '' })}>
                    Rename
                  </button>
                  {review && (
                    <button type="button" onClick={() => openConversation(review)}>
                      Review approval
                    </button>
                  )}
                  {activity.latestConversationId && (
                    <button
                      type="button"
                      onClick={() => openConversation(activity.latestConversationId!)}
                    >
                      Activity
                    </button>
                  )}
                  <button
                    type="button"
                    onClick={() => setEditor({ kind: 'new', draft: copyDraft(record, names[record.id] ?? null), notice: 'Review the copied setup before creating a new agent.' })}
                  >
                    Clone
                  </button>
                  {running ? (
                    <button type="button" onClick={() => run(() => useAgentsStore.getState().stopBot(record.id))}>
                      Stop
                    </button>
                  ) : issue ? (
                    <button type="button" onClick={() => openEditor(record)}>
                      {issue === 'access' ? 'Review folders' : 'Choose folder'}
                    </button>
                  ) : (
                    <button type="button" onClick={() => run(() => useAgentsStore.getState().startBot(record.id))}>
                      Start
                    </button>
                  )}
                  {running && (
                    <button
                      type="button"
                      onClick={() =>
                        run(async () => {
                          await useAgentsStore.getState().stopBot(record.id);
                          await useAgentsStore.getState().startBot(record.id);
                        })
                      }
                    >
                      Restart
                    </button>
                  )}
                  <button type="button" onClick={() => setDeleting(record)}>
                    Delete...
                  </button>
                </span>
              </li>
            );
          })}
        </ul>
      </div>
      <div className="agents-detail">
        {message && (
          <div className="agents-detail__notice" role="status">
            <p className="agents-detail__message">{message.title}</p>
            {message.body && <p className="agent-field__hint">{message.body}</p>}
          </div>
        )}
        {created && bots.some((bot) => bot.id === created && isBotRunning(bot)) && (
          <button type="button" onClick={() => openChat(created, false)}>
            Chat locally
          </button>
        )}
        {error && <p className="agent-dialog__problem" role="alert">{error}</p>}
        {renaming && (
          <form
            className="agent-rename"
            onSubmit={(event) => {
              event.preventDefault();
              const { id, name } = renaming;
              setRenaming(null);
              run(() => useAgentsStore.getState().renameBot(id, name));
            }}
          >
            <input
              name="agent-rename"
              aria-label="Agent name"
              value={renaming.name}
              onChange={(event) => setRenaming({ ...renaming, name: event.target.value })}
            />
            <button type="submit">Save name</button>
            <button type="button" onClick={() => setRenaming(null)}>
              Cancel
            </button>
          </form>
        )}
        {deleting && (
          <DeleteConfirm
            record={deleting}
            name={nameOf(deleting)}
            onCancel={() => setDeleting(null)}
            onConfirm={(deleteContainer) => remove(deleting, deleteContainer)}
          />
        )}
        {dialog}
        {startup && (
          <StartupDialog
            botId={startup.botId}
            name={startup.name}
            onDismiss={() => setStartup(null)}
            onDone={(botId) => {
              setHighlighted(botId);
              setStartup(null);
            }}
          />
        )}
        {!editor && selected && (
          <div className="agents-detail__summary">
            <h3>{nameOf(selected)}</h3>
            {selected.last_error && <p className="agent-dialog__problem">{selected.last_error}</p>}
            <p>{statusLine(selected, selectedWaiting, folderIssues[selected.id], working(selected))}</p>
            <ChatApprovals botId={selected.id} />
          </div>
        )}
      </div>
    </section>
  );
}
