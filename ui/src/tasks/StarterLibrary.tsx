// The starter library: ready-made tasks to start from, or an empty one.
import { useEffect, useState } from 'react';
import { EXTENSIONS_CHANGED_EVENT, listExtensions } from '../extensions/registry/registry-store';
import { runtimeRegistrations } from '../extensions/runtime/registrations';
import { extensionStarters } from './extension-starters';
import { orderedStarters, BUILT_IN_STARTERS, type TaskStarter } from './starters';

function useExtensionStarters(): TaskStarter[] {
  const [starters, setStarters] = useState<TaskStarter[]>([]);
  useEffect(() => {
    let live = true;
    const load = () =>
      void listExtensions()
        .then((records) => live && setStarters(extensionStarters(runtimeRegistrations.apply(records))))
        .catch(() => undefined);
    load();
    window.addEventListener(EXTENSIONS_CHANGED_EVENT, load);
    const unwatch = runtimeRegistrations.watch(load);
    return () => {
      live = false;
      window.removeEventListener(EXTENSIONS_CHANGED_EVENT, load);
      unwatch();
    };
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
