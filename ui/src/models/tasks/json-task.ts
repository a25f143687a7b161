// A one-shot task whose answer is a JSON object.
import { collectModelText } from './collect-text';
import { parseJsonObjectAnswer } from './json-answers';
import { taskRequestStart, type ModelTaskDeps, type TaskModel } from './task-deps';

export interface JsonModelTask extends TaskModel {
  task: string;
  systemPrompt: string;
  userPrompt: string;
  conversationId?: string;
  signal?: AbortSignal;
}

/** Streams the prompt without tools and parses the answer; error events are not inspected. */
export async function runJsonModelTask(
  request: JsonModelTask,
  deps: ModelTaskDeps,
): Promise<Record<string, unknown>> {
  const tracker = deps.startModelRequest(
    taskRequestStart(request.task, request),
  );
  const { text } = await collectModelText(
    deps.createAdapter(request.providerConfig),
    {
      model: request.model,
      systemPrompt: request.systemPrompt,
      messages: [{ role: 'user', content: request.userPrompt }],
      signal: request.signal,
    },
    tracker,
  );
  return parseJsonObjectAnswer(text);
}
