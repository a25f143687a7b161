// The session activity line a run of a saved shortcut leaves.
import { createId } from '../../data/ids';
import type { SessionActivity } from '../../data/session-state';

export function shortcutActivity(name: string, failed: boolean): SessionActivity {
  return {
    id: createId(),
    kind: 'command',
    commandName: 'shortcut',
    title: `Ran shortcut /${name}`,
    detail: null,
    status: failed ? 'failed' : 'completed',
    tone: 'conversation',
    createdAt: new Date().toISOString(),
  };
}
