// The Davir briefing on the task screen: the range it looks back over, headline, cards with their
// actions, learning items, and a refresh. While Davir is off or has no model it says what to do.
import { useCallback, useEffect, useState } from 'react';
import { errorMessage, listen, type UnlistenFn } from '../lib/backend';
import { useProvidersStore } from '../models/providers/providers-store';
import { appDavirServices } from './app-services';
import { ExtensionItemList } from './ExtensionItemList';
import { getPulseSnapshot, SNAPSHOT_EVENT } from './snapshot';
import type { PulseCard, PulseRange, PulseSnapshot } from './snapshot-types';
import { handlePulseAction } from './user-action-handler';
import type { PulseActionKind } from './user-actions';
import './davir.css';

const SNOOZE_MS = 24 * 3_600_000;

const RANGES: readonly [PulseRange, string][] = [
  ['since_last_check', 'Since last check'],
  ['today', 'Today'],
  ['week', 'Past week'],
];

export interface DavirBlockProps {
  /** Opens what a card's action points at. */
  onOpen(card: PulseCard): void;
}

function useBriefing(range: PulseRange) {
  const providers = useProvidersStore((state) => state.providers);
  const [snapshot, setSnapshot] = useState<PulseSnapshot | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const load = useCallback(
    (forceRefresh: boolean) => {
      setBusy(true);
      getPulseSnapshot({ providers, forceRefresh, range }, appDavirServices)
        .then((next) => {
          setSnapshot(next);
          setProblem(null);
        })
        .catch((error: unknown) => setProblem(errorMessage(error)))
        .finally(() => setBusy(false));
    },
    [providers, range],
  );
  useEffect(() => load(false), [load]);
  useEffect(() => {
    let stop: UnlistenFn | null = null;
    let stopped = false;
    void listen<{ snapshot: PulseSnapshot }>(SNAPSHOT_EVENT, () => load(false))
      .then((unlisten) => (stopped ? unlisten() : (stop = unlisten)))
      .catch(() => undefined);
    return () => {
      stopped = true;
      stop?.();
    };
  }, [load]);
  return { snapshot, setSnapshot, problem, busy, load };
}

export function DavirBlock({ onOpen }: DavirBlockProps) {
  const [range, setRange] = useState<PulseRange>('since_last_check');
  const { snapshot, setSnapshot, problem, busy, load } = useBriefing(range);
  const [message, setMessage] = useState<string | null>(null);
  const act = (targetId: string, action: PulseActionKind) => {
    const snoozeUntil = action === 'snoozed' ? new Date(Date.now() + SNOOZE_MS).toISOString() : null;
    handlePulseAction({ cardId: targetId, action, snoozeUntil })
      .then((answer) => {
        if (answer.snapshot) setSnapshot(answer.snapshot);
        setMessage(answer.message);
      })
      .catch((error: unknown) => setMessage(errorMessage(error)));
  };

  return (
    <section className="davir" aria-label="Davir">
      <header className="davir__header">
        <h3>Davir</h3>
        <select
          name="davir-range"
          aria-label="Range"
          value={range}
          onChange={(event) => setRange(RANGES.find(([value]) => value === event.target.value)?.[0] ?? 'since_last_check')}
        >
          {RANGES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <button type="button" disabled={busy} onClick={() => load(true)}>
          {busy ? 'Refreshing…' : 'Refresh'}
        </button>
      </header>
      {problem && <p className="davir__problem">{problem}</p>}
      {message && <p className="davir__message">{message}</p>}
      {snapshot && !problem && (
        <>
          <p className="davir__headline">{snapshot.headline}</p>
          <p className="davir__greeting">
            {snapshot.greeting}. {snapshot.summary}
          </p>
          <ul className="davir__cards">
            {snapshot.cards.map((card) => (
              <li key={card.id} className="davir-card" data-kind={card.kind} data-card-id={card.id}>
                <strong className="davir-card__title">{card.title}</strong>
                <span className="davir-card__body">{card.body}</span>
                {card.detail && <span className="davir-card__detail">{card.detail}</span>}
                <span className="davir-card__actions">
                  <button type="button" onClick={() => onOpen(card)}>
                    {card.actionLabel}
                  </button>
                  <button type="button" onClick={() => act(card.id, 'completed')}>
                    Done
                  </button>
                  <button type="button" onClick={() => act(card.id, 'snoozed')}>
                    Snooze
                  </button>
                  <button type="button" onClick={() => act(card.id, 'dismissed')}>
                    Dismiss
                  </button>
                </span>
              </li>
            ))}
          </ul>
          <ExtensionItemList />
          {snapshot.learning.length > 0 && (
            <ul className="davir__learning" aria-label="Learning">
              {snapshot.learning.map((item) => (
                <li key={item.id} className="davir-learning" data-status={item.status}>
                  <strong>{item.title}</strong>
                  <span>{item.detail}</span>
                  {item.status === 'suggested' && (
                    <button type="button" onClick={() => act(item.id, 'kept')}>
                      Keep
                    </button>
                  )}
                  <button type="button" onClick={() => act(item.id, 'forgot')}>
                    Forget
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}
