// One auto-organize batch as a streamed request without tools, with its waiting messages.
import { collectModelText } from '../../models/tasks/collect-text';
import { taskRequestStart, type ModelTaskDeps } from '../../models/tasks/task-deps';
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { AutoOrganizeProgress, BatchRequest } from './preview';

const WAITING_EVERY_MS = 10_000;
const LOCAL_WAIT_NOTE_AFTER_MS = 10_000;

export function isLocalProviderType(type: string): boolean {
  return type === 'ollama' || type === 'mlx';
}

/** Whether chat titles and excerpts leave the machine with this provider. */
export function sendsChatsAway(provider: Pick<ProviderConfig, 'type' | 'baseUrl'>): boolean {
  if (isLocalProviderType(provider.type)) return false;
  if (provider.type !== 'openai') return true;
  try {
    const host = new URL(provider.baseUrl).hostname;
    return !['127.0.0.1', 'localhost', '::1', '[::1]'].includes(host);
  } catch {
    return true;
  }
}

export function autoOrganizeAsker(
  provider: ProviderConfig,
  model: string,
  deps: ModelTaskDeps,
  onProgress: (progress: AutoOrganizeProgress) => void,
): (request: BatchRequest) => Promise<string> {
  return async (request) => {
    const started = Date.now();
    const waiting = setInterval(() => {
      const local = isLocalProviderType(provider.type) && Date.now() - started >= LOCAL_WAIT_NOTE_AFTER_MS;
      onProgress({
        message: local
          ? 'Still organizing. This can take a few minutes on your device.'
          : 'Still organizing. This can take a little while.',
      });
    }, WAITING_EVERY_MS);
    let answering = false;
    try {
      const tracker = deps.startModelRequest(
        taskRequestStart('chat_auto_organize', { providerConfig: provider, model }),
      );
      const collected = await collectModelText(
        deps.createAdapter(provider),
        {
          model,
          systemPrompt: request.systemPrompt,
          messages: [{ role: 'user', content: request.userPrompt }],
          signal: request.signal,
        },
        tracker,
        (event) => {
          if (event.type === 'text_delta' && !answering) {
            answering = true;
            onProgress({ message: 'Organizing chats.' });
          }
        },
      );
      if (request.signal?.aborted) throw new Error('Preview canceled.');
      if (collected.error !== null) throw new Error(collected.error);
      return collected.text;
    } catch (error) {
      if (request.signal?.aborted) throw new Error('Preview canceled.');
      throw error;
    } finally {
      clearInterval(waiting);
    }
  };
}
