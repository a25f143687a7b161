// What the scheduler is handed of Playbooks: the runs, the listing and the tools of their schedules.
import type { ScheduledPlaybooks } from '../tasks';
import { resolvePlaybookReference } from './playbook-records';
import { listPlaybookSchedules } from './playbook-schedules';
import { announcePlaybooksChanged } from './playbooks-changed';
import { runScheduledPlaybook } from './scheduled-run';
import { PLAYBOOK_SCHEDULE_TOOLS } from './tools/playbook-schedule-tool';

export const scheduledPlaybooks: ScheduledPlaybooks = {
  run: runScheduledPlaybook,
  list: () => listPlaybookSchedules(),
  resolve: resolvePlaybookReference,
  tools: PLAYBOOK_SCHEDULE_TOOLS,
  announceChanged: announcePlaybooksChanged,
};
