// One mission: its approvals, the board of cards in five columns, queueing a task and the log.
import { useState } from 'react';
import { canStop, CARD_STATUS_LABELS, COLUMNS, MISSION_STATUS_LABELS } from './board-labels';
import type { MissionStore } from './mission-store';
import { TextField } from './TextField';
import type { Decision, Mission, TaskCard } from './types';

function DecisionRow(props: { store: MissionStore; mission: Mission; decision: Decision }) {
  const { store, mission, decision } = props;
  const answer = (rule: 'approve' | 'reject') =>
    store.resolveDecisions(mission.id, rule, { decisionIds: [decision.id] });
  return (
    <li className="mission-decision" data-decision-id={decision.id}>
      <strong>{decision.title}</strong>
      <p className="mission-decision__question">{decision.question}</p>
      <p className="mission-decision__action">{decision.requestedTool}</p>
      <p className="mission-decision__consequence">{decision.consequence}</p>
      <div className="mission-decision__actions">
        <button type="button" onClick={() => answer('approve')}>
          Approve
        </button>
        <button type="button" onClick={() => answer('reject')}>
          Deny
        </button>
      </div>
    </li>
  );
}

function Approvals(props: { store: MissionStore; mission: Mission }) {
  const { store, mission } = props;
  const [remember, setRemember] = useState(false);
  const pending = mission.decisions.filter((decision) => decision.status === 'pending');
  const all = (rule: 'approve' | 'reject') => store.resolveDecisions(mission.id, rule, { remember });
  return (
    <section className="mission-approvals" aria-label="Approvals">
      <h3>Approvals</h3>
      <label>
        <input
          type="checkbox"
          checked={mission.approvalMode === 'auto_approve'}
          onChange={(event) =>
            store.setApprovalMode(mission.id, event.target.checked ? 'auto_approve' : 'ask')
          }
        />
        Approve safe actions automatically
      </label>
      {pending.length === 0 ? (
        <p className="mission-approvals__empty">No helper is waiting for you.</p>
      ) : (
        <>
          <ul className="mission-approvals__list">
            {pending.map((decision) => (
              <DecisionRow key={decision.id} store={store} mission={mission} decision={decision} />
            ))}
          </ul>
          <div className="mission-approvals__all">
            <label>
              <input type="checkbox" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
              Also for future requests
            </label>
            <button type="button" onClick={() => all('approve')}>
              Approve all
            </button>
            <button type="button" onClick={() => all('reject')}>
              Deny all
            </button>
          </div>
        </>
      )}
    </section>
  );
}

function CardView(props: { store: MissionStore; card: TaskCard }) {
  const { store, card } = props;
  return (
    <li className="mission-card" data-card-id={card.id} data-card-status={card.status}>
      <strong className="mission-card__title">{card.title}</strong>
      <span className="mission-card__owner">{card.ownerName}</span>
      <span className="mission-card__status">{CARD_STATUS_LABELS[card.status]}</span>
      <p className="mission-card__next">{card.nextAction}</p>
      {card.evidence.length > 0 && (
        <ul className="mission-card__evidence">
          {card.evidence.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
      <div className="mission-card__actions">
        {canStop(card.status) && (
          <button type="button" onClick={() => store.stopCard(card.missionId, card.id)}>
            Stop
          </button>
        )}
        {card.status !== 'done' && !canStop(card.status) && (
          <button type="button" onClick={() => store.markDone(card.missionId, card.id)}>
            Mark done
          </button>
        )}
      </div>
    </li>
  );
}

function QueueTask(props: { store: MissionStore; mission: Mission }) {
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  return (
    <form
      className="mission-queue"
      onSubmit={(event) => {
        event.preventDefault();
        props.store.queueCard(props.mission.id, { title, description });
        setTitle('');
        setDescription('');
      }}
    >
      <TextField name="mission-task-title" label="Task title" placeholder="New task" value={title} onChange={setTitle} />
      <TextField
        name="mission-task-description"
        label="What the helper should do"
        value={description}
        onChange={setDescription}
        multiline
      />
      <button type="submit">Queue task</button>
    </form>
  );
}

export function MissionBoard(props: { store: MissionStore; mission: Mission }) {
  const { store, mission } = props;
  const hasReview = mission.cards.some((card) => card.status === 'review' || card.column === 'review');
  return (
    <section className="mission-board" aria-label={`Mission ${mission.objective}`} data-mission-id={mission.id}>
      <header className="mission-board__header">
        <h2>{mission.objective}</h2>
        <span className="mission-board__status" data-mission-status={mission.status}>
          {MISSION_STATUS_LABELS[mission.status]}
        </span>
        <button type="button" onClick={() => store.stopMission(mission.id)}>
          Stop mission
        </button>
        {hasReview && (
          <button type="button" onClick={() => store.markAllReviewedDone(mission.id)}>
            Mark all reviewed done
          </button>
        )}
        <button type="button" onClick={() => store.deleteMission(mission.id)}>
          Delete mission
        </button>
      </header>
      <Approvals store={store} mission={mission} />
      <div className="mission-board__columns">
        {COLUMNS.map((column) => (
          <section key={column.id} className="mission-column" data-column={column.id} aria-label={column.label}>
            <h3>{column.label}</h3>
            <ul>
              {mission.cards
                .filter((card) => card.column === column.id)
                .map((card) => (
                  <CardView key={card.id} store={store} card={card} />
                ))}
            </ul>
          </section>
        ))}
      </div>
      <QueueTask store={store} mission={mission} />
      <section className="mission-log" aria-label="Run log">
        <h3>Run log</h3>
        <ol>
          {mission.runLog.map((line, index) => (
            <li key={`${index}-${line}`}>{line}</li>
          ))}
        </ol>
      </section>
    </section>
  );
}
