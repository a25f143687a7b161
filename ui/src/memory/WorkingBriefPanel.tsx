// The open conversation's working brief: a "Memory" toggle in the chat bar and the drawer that
// shows the live state, with a refresh that reconciles it now, a save into a memory pack and the
// choice of the packs the conversation carries.
import { type ReactNode, useCallback, useEffect, useState } from 'react';
import type { KeyedItem, TitledItem } from './brief-state';
import { ConversationPacks } from './ConversationPacks';
import { appReconcilerDeps, windowMemoryModels } from './queue-driver';
import { refreshConversationWorkingBrief, WORKING_BRIEF_CHANGED_EVENT } from './reconciler';
import { MEMORY_PACKS_CHANGED_EVENT } from './memory-events';
import { SaveToMemory } from './SaveToMemory';
import { readConversationBrief, type WorkingBrief } from './working-briefs';
import './working-brief.css';

export const REFRESH_FAILED = 'Failed to refresh memory.';

/** One titled list of the brief; each item shows its status after `label`. */
function BriefList<Item extends { id: string; status: string }>({
  heading,
  items,
  label,
}: {
  heading: string;
  items: Item[];
  label: (item: Item) => ReactNode;
}) {
  if (!items.length) return null;
  return (
    <section className="working-brief__list" aria-label={heading}>
      <h4>{heading}</h4>
      <ul>
        {items.map((item) => (
          <li key={item.id} data-status={item.status}>
            {label(item)} <span className="working-brief__status">({item.status})</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

const keyed = (item: KeyedItem) => (
  <>
    <strong>{item.key}</strong>: {item.value}
  </>
);
const titled = (item: TitledItem) => item.title;

function BriefContent({ brief }: { brief: WorkingBrief | null }) {
  const state = brief?.state;
  const empty =
    !state ||
    (!state.summary &&
      ![state.facts, state.constraints, state.decisions, state.open_tasks, state.open_questions, state.artifacts].some(
        (list) => list.length,
      ));
  if (empty) return <p className="working-brief__empty">No working brief yet.</p>;
  return (
    <>
      {state.summary && <p className="working-brief__summary">{state.summary}</p>}
      <BriefList heading="Facts" items={state.facts} label={keyed} />
      <BriefList heading="Constraints" items={state.constraints} label={keyed} />
      <BriefList heading="Decisions" items={state.decisions} label={keyed} />
      <BriefList heading="Open Tasks" items={state.open_tasks} label={titled} />
      <BriefList heading="Open Questions" items={state.open_questions} label={titled} />
      <BriefList heading="Artifacts" items={state.artifacts} label={titled} />
    </>
  );
}

export function WorkingBriefPanel({ conversationId }: { conversationId: string | null }) {
  const [open, setOpen] = useState(false);
  const [brief, setBrief] = useState<WorkingBrief | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(() => {
    if (!conversationId) return setBrief(null);
    readConversationBrief(conversationId)
      .then(setBrief)
      .catch(() => setBrief(null));
  }, [conversationId]);

  useEffect(() => {
    setError(null);
    load();
    const onChanged = (event: Event) => {
      if ((event as CustomEvent<string>).detail === conversationId) load();
    };
    window.addEventListener(WORKING_BRIEF_CHANGED_EVENT, onChanged);
    // A save elsewhere links the brief to its pack.
    window.addEventListener(MEMORY_PACKS_CHANGED_EVENT, load);
    return () => {
      window.removeEventListener(WORKING_BRIEF_CHANGED_EVENT, onChanged);
      window.removeEventListener(MEMORY_PACKS_CHANGED_EVENT, load);
    };
  }, [conversationId, load]);

  if (!conversationId) return null;

  const refresh = () => {
    setRefreshing(true);
    setError(null);
    refreshConversationWorkingBrief(conversationId, windowMemoryModels(), appReconcilerDeps)
      .then(setBrief)
      .catch(() => setError(REFRESH_FAILED))
      .finally(() => setRefreshing(false));
  };

  return (
    <div className="working-brief">
      <button
        type="button"
        className="working-brief__toggle"
        aria-expanded={open}
        aria-pressed={open}
        onClick={() => setOpen((current) => !current)}
      >
        Memory
      </button>
      {open && (
        <aside className="working-brief__drawer" aria-label="Working brief">
          <header>
            <h3>Working Brief</h3>
            {brief?.dirty && <span className="working-brief__pending">Update pending</span>}
            <button type="button" disabled={refreshing} onClick={refresh}>
              {refreshing ? 'Refreshing…' : 'Refresh'}
            </button>
          </header>
          {error && (
            <p className="working-brief__error" role="alert">
              {error}
            </p>
          )}
          <BriefContent brief={brief} />
          <SaveToMemory conversationId={conversationId} brief={brief} onSaved={setBrief} />
          <ConversationPacks conversationId={conversationId} />
        </aside>
      )}
    </div>
  );
}
