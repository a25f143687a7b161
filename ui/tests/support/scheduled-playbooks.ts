// The scheduler's Playbooks, handed in as the window's tool layer does.
import { scheduledPlaybooks } from '../../src/playbooks/scheduled-playbooks';
import { provideScheduledPlaybooks } from '../../src/tasks/scheduled-playbooks-slot';

export function useScheduledPlaybooks(): void {
  provideScheduledPlaybooks(scheduledPlaybooks);
}
