// The session task list with its summary line.
import { type SessionTask, taskStatusLabel, taskSummary } from '../../data/session-tasks';
import { useSessionTaskStore } from '../tasks/task-store';

export function TaskList({ tasks }: { tasks: readonly SessionTask[] }) {
  const summary = taskSummary(tasks);
  if (summary === null) return null;
  return (
    <section className="task-list" aria-label="Tasks">
      <p className="task-list__summary">{summary}</p>
      <ol>
        {tasks.map((task) => (
          <li
            key={task.id}
            className={`task-list__item task-list__item--${task.status}`}
            data-status={task.status}
          >
            <span className="task-list__title">{task.title}</span>{' '}
            <span className="task-list__status">{taskStatusLabel(task.status)}</span>
            {task.detail && <span className="task-list__detail"> — {task.detail}</span>}
          </li>
        ))}
      </ol>
    </section>
  );
}

const noTasks: readonly SessionTask[] = [];

export function SessionTaskList({ sessionId }: { sessionId: string }) {
  const tasks = useSessionTaskStore((state) => state.tasksBySession[sessionId] ?? noTasks);
  return <TaskList tasks={tasks} />;
}
