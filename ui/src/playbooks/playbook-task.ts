// How the playbook tasks reach a model: one streamed completion without tools, the answer's text.
import { collectModelText } from '../models/tasks/collect-text';
import { taskRequestStart, type ModelTaskDeps, type TaskModel } from '../models/tasks/task-deps';

export interface PlaybookTaskRequest extends TaskModel {
  task: string;
  systemPrompt: string;
  userPrompt: string;
  conversationId?: string;
  sessionId?: string;
}

/** The answer text; a model error (event or throw) is thrown. */
export async function runPlaybookTask(
  request: PlaybookTaskRequest,
  deps: ModelTaskDeps,
): Promise<string> {
  const tracker = deps.startModelRequest(taskRequestStart(request.task, request));
  const collected = await collectModelText(
    deps.createAdapter(request.providerConfig),
    {
      model: request.model,
      systemPrompt: request.systemPrompt,
      messages: [{ role: 'user', content: request.userPrompt }],
    },
    tracker,
  );
  if (collected.error !== null) throw new Error(collected.error);
  return collected.text;
}

/** The system prompt of a task answering JSON inside `<tag>` tags. */
export function jsonOnlySystemPrompt(role: string, tag: string): string {
  return [
    role,
    `Return valid JSON only, wrapped in <${tag}> tags.`,
    'Do not call tools.',
    'Do not add commentary outside the JSON payload.',
  ].join('\n');
}
