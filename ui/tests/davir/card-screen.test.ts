// Where a Davir card's action leads.
import { describe, expect, it } from 'vitest';
import { cardScreen } from '../../src/davir/card-screen';
import type { PulseCard } from '../../src/davir/snapshot-types';

const action = (kind: PulseCard['action']['kind'], targetView: PulseCard['action']['targetView']) => ({
  kind,
  targetView,
  targetId: null,
});

describe('the screen of a card', () => {
  it.each([
    [action('review_playbook_refinement', 'playbooks'), 'playbooks'],
    [action('open_playbooks', 'playbooks'), 'playbooks'],
    [action('open_tasks', 'tasks'), 'tasks'],
    [action('open_conversation', 'conversation'), 'chat'],
    [action('open_pulse', 'pulse'), 'chat'],
    [action('open_memory', 'memory'), 'memory'],
    [action('open_task_force', 'settings'), 'missions'],
    [action('update_search', 'settings'), 'settings'],
  ] as const)('%o opens %s', (given, screen) => {
    expect(cardScreen(given)).toBe(screen);
  });
});
