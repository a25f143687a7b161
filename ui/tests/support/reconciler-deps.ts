// The reconciler's model tasks on a scripted provider, and answers for them.
import type { ReconcilerDeps } from '../../src/memory/reconciler';
import type { ModelRequestStart } from '../../src/models/tasks/request-tracker';
import { done, ScriptedAdapter, text, type ScriptedResponse } from './scripted-adapter';

export function reconcilerDeps(responses: ScriptedResponse[], settings: Record<string, unknown> = {}) {
  const adapter = new ScriptedAdapter(responses);
  const started: ModelRequestStart[] = [];
  const deps: ReconcilerDeps = {
    modelTasks: {
      createAdapter: () => adapter,
      startModelRequest: (start) => {
        started.push(start);
        return { recordUsage: async () => undefined, finish: () => undefined };
      },
    },
    assignmentSettings: { get: async (key) => settings[key] ?? null, set: async () => undefined },
  };
  return { adapter, started, deps };
}

/** A model answer: the text as given, or the value as a fenced JSON block. */
export const answer = (value: unknown): ScriptedResponse => [
  text(typeof value === 'string' ? value : `\`\`\`json\n${JSON.stringify(value)}\n\`\`\``),
  done(),
];
