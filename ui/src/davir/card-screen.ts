// The screen a Davir card's action opens: its target view, the chat for a conversation or the
// briefing itself, and Mission Control for the Task Force, which lives there.
import type { PulseCard } from './snapshot-types';

export type CardScreen = 'chat' | 'settings' | 'tasks' | 'skills' | 'memory' | 'agents' | 'playbooks' | 'missions';

export function cardScreen(action: PulseCard['action']): CardScreen {
  if (action.kind === 'open_task_force') return 'missions';
  const view = action.targetView;
  return view === 'conversation' || view === 'pulse' ? 'chat' : view;
}
