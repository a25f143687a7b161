// The starter library: ready-made tasks to start from, or an empty one.
import { useEffect, useState } from 'react';
import { currentExtensionStarters, TASK_STARTERS_CHANGED_EVENT } from './extension-starter-list';
import { orderedStarters, BUILT_IN_STARTERS, type TaskStarter } from './starters';

function useExtensionStarters(): readonly TaskStarter[] {
  const [starters, setStarters] = useState(currentExtensionStarters);
  useEffect(() => {
    const load = () => setStarters(currentExtensionStarters());
    load();
    window.addEventListener(TASK_STARTERS_CHANGED_EVENT, load);
    return () => window.removeEventListener(TASK_STARTERS_CHANGED_EVENT, load);
  }, []);
  return starters;
}

export function StarterLibrary(props: {
  hasWorkspace: boolean;
  onChoose(starter: TaskStarter): void;
  onStartFromScratch(): void;
}) {
  const fromExtensions = useExtensionStarters();
  return (
    <section className="task-library" aria-label="Task library">
      <h3>Start from a template</h3>
      <button type="button" className="task-library__scratch" onClick={props.onStartFromScratch}>
        Start from scratch
      </button>
      <ul className="task-library__list">
        {orderedStarters([...fromExtensions, ...BUILT_IN_STARTERS], props.hasWorkspace).map((starter) => (
          <li key={starter.id}>
            <button
              type="button"
              className="task-library__starter"
              aria-label={starter.name}
              data-starter-id={starter.id}
              onClick={() => props.onChoose(starter)}
            >
              <strong>{starter.name}</strong>
              <span>{starter.description}</span>
              <span className="task-library__icon" aria-hidden="true">
                {starter.icon}
              </span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
