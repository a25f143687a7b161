// The model's schedule tools: reminders, scheduled tasks, playbook schedules and their runs.
import { registerAppTools, type ToolRegistry, toolRegistry } from '../../tools';
import { PLAYBOOK_SCHEDULE_TOOLS } from '../../playbooks/tools/playbook-schedule-tool';
import { REMINDER_TOOLS } from './reminder-tool';
import { RUN_TOOLS } from './run-tools';
import { TASK_TOOLS } from './task-tools';

/** Adds the schedule tools; returns a function that removes them again. */
export function registerScheduleTools(registry: ToolRegistry = toolRegistry): () => void {
  return registerAppTools(registry, { ...REMINDER_TOOLS, ...TASK_TOOLS, ...PLAYBOOK_SCHEDULE_TOOLS, ...RUN_TOOLS });
}
