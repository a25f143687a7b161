// Mission Control: the missions, the board of the chosen one, and the Task Force.
import { useState, useSyncExternalStore } from 'react';
import { useConversationsStore } from '../data/conversations-store';
import { MISSION_STATUS_LABELS } from './board-labels';
import { MissionBoard } from './MissionBoard';
import type { MissionStore } from './mission-store';
import { pendingDecisionCount } from './mission-rules';
import { TaskForcePanel } from './TaskForcePanel';
import { windowMissionControl } from './window-mission-control';
import './mission-control.css';

function Screen({ store }: { store: MissionStore }) {
  const snapshot = useSyncExternalStore(
    (listener) => store.subscribe(listener),
    () => store.snapshot(),
  );
  const activeConversationId = useConversationsStore((state) => state.activeConversationId);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const mission = snapshot.runs.find((run) => run.id === chosenId) ?? snapshot.runs[0];
  return (
    <div className="mission-control">
      {snapshot.notice && (
        <p className="mission-control__notice" role="alert">
          {snapshot.notice}
        </p>
      )}
      <nav className="mission-control__missions" aria-label="Missions">
        <h2>Missions</h2>
        <button
          type="button"
          disabled={!activeConversationId}
          onClick={() => {
            if (activeConversationId) setChosenId(store.createMission(activeConversationId).id);
          }}
        >
          New mission
        </button>
        {snapshot.runs.length === 0 ? (
          <p>No missions yet. Helpers your chats start appear here.</p>
        ) : (
          <ul>
            {snapshot.runs.map((run) => {
              const pending = pendingDecisionCount(run);
              return (
                <li key={run.id}>
                  <button
                    type="button"
                    className="mission-control__mission"
                    data-mission-id={run.id}
                    aria-pressed={run.id === mission?.id}
                    onClick={() => setChosenId(run.id)}
                  >
                    <span className="mission-control__objective">{run.objective}</span>
                    <span>{MISSION_STATUS_LABELS[run.status]}</span>
                    {pending > 0 && <span className="mission-control__pending">{pending}</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </nav>
      {mission && <MissionBoard store={store} mission={mission} />}
      <TaskForcePanel store={store} presets={snapshot.presets} />
    </div>
  );
}

export function MissionControlScreen() {
  const missionControl = windowMissionControl();
  if (!missionControl) return <p className="mission-control">Mission Control is starting.</p>;
  return <Screen store={missionControl.store} />;
}
