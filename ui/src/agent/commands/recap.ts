// The recap of a session: what was done, what is next, and what to watch.
import type { SessionActivity, SessionState } from '../../data/session-state';
import type { SessionTask } from '../../data/session-tasks';

const NEXT_PREFIX: Record<Exclude<SessionTask['status'], 'completed'>, string> = {
  in_progress: 'Continue',
  waiting_on_approval: 'Waiting for approval',
  waiting_on_user: 'Waiting on you',
  blocked: 'Blocked',
  failed: 'Needs retry',
  pending: 'Next',
};

function doneLine(activity: SessionActivity): string {
  const verb = activity.status === 'completed' ? 'Did' : 'Tried';
  const detail = activity.detail ? `: ${activity.detail}` : '';
  return `- ${verb} ${activity.title.toLowerCase()}${detail}`;
}

/** The recap lines under `title`; a missing session gives the starting recap. */
export function recapText(title: string, state: SessionState | null): string {
  if (!state) {
    return [
      title,
      'Done',
      '- Nothing yet.',
      'Next',
      '- Start with a question or task.',
      'Watchouts',
      '- No session yet.',
    ].join('\n');
  }
  const done = state.activity.slice(-3).reverse().map(doneLine);
  const next = state.tasks
    .filter((task) => task.status !== 'completed')
    .slice(0, 3)
    .map((task) => `- ${NEXT_PREFIX[task.status as keyof typeof NEXT_PREFIX]}: ${task.title}`);
  const condensed = '- Earlier work has been condensed to keep this session focused.';
  const watch = [
    ...(state.contextSummary ? [condensed] : []),
    ...(state.shell.cwd ? [`- Current terminal folder: ${state.shell.cwd}`] : []),
  ];
  return [
    title,
    'Done',
    ...(done.length > 0 ? done : ['- No recent activity yet.']),
    'Next',
    ...(next.length > 0 ? next : ['- No open tasks right now.']),
    'Watchouts',
    ...(watch.length > 0 ? watch : ['- Nothing special to watch right now.']),
  ].join('\n');
}
