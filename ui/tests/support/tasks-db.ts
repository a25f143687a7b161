// A fake backend with the chat tables plus the task tables, as the backend defines them.
import { freshSchemaSource } from './backend-schema';
import { useChatBackend } from './chat-db';
import { beforeEach } from 'vitest';

const TASK_TABLES = ['scheduled_job_destinations', 'scheduled_job_delivery_attempts'];

function definition(table: string): string {
  const match = new RegExp(`CREATE TABLE "?${table}"? \\([\\s\\S]*?\\n\\);`).exec(freshSchemaSource);
  if (!match) throw new Error(`The fresh schema does not define ${table}`);
  return match[0];
}

/** The chat backend of the test file with the task tables; emitted events reach the page. */
export function useTasksBackend() {
  const backend = useChatBackend();
  for (const table of TASK_TABLES) backend.sqlite.run(definition(table));
  backend.sqlite.run('PRAGMA foreign_keys = ON');
  beforeEach(() => {
    for (const table of [...TASK_TABLES].reverse()) backend.sqlite.run(`DELETE FROM ${table}`);
    backend.commands.set('plugin:event|emit', (args) => {
      backend.emit(args.event as string, args.payload);
      return null;
    });
    backend.commands.set('scheduled_jobs_refresh', () => null);
    backend.calls = [];
  });
  return backend;
}
