// The model's schedule tools: reminders, scheduled tasks, playbook schedules and their runs.
import { registerAppTools, type ToolRegistry, toolRegistry } from '../../tools';
import { scheduledPlaybooks } from '../scheduled-playbooks-slot';
import { REMINDER_TOOLS } from './reminder-tool';
import { RUN_TOOLS } from './run-tools';
import { TASK_TOOLS } from './task-tools';

/** Adds the schedule tools; returns a function that removes them again. */
export function registerScheduleTools(registry: ToolRegistry = toolRegistry): () => void {
  return registerAppTools(registry, { ...REMINDER_TOOLS, ...TASK_TOOLS, ...scheduledPlaybooks().tools, ...RUN_TOOLS });
}
