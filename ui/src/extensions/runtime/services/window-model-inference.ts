// Extension model requests in the window: the model is the request's own target, else the named
// assignment's, else the one the composer sends with; the request runs once, without tools, and is
// tracked like every model task. A caller's cancel settles with the text so far.
import { useComposerSelection } from '../../../models/lists/composer-selection';
import type { ModelMessage } from '../../../models/adapters/types';
import { useProvidersStore } from '../../../models/providers/providers-store';
import { appAssignmentSettings } from '../../../models/tasks/app-wiring';
import { appProtectedModelTasks } from '../../../data-protection';
import { collectModelText } from '../../../models/tasks/collect-text';
import { readModelAssignments, resolveModelAssignment } from '../../../models/tasks/model-assignments';
import { taskRequestStart } from '../../../models/tasks/task-deps';
import { ExtensionApiError } from '../../../extension-records/errors';
import type { InferenceAnswer, ModelCallOptions } from '../host-context';
import { MODEL_REQUEST_TIMEOUT_MS } from '../limits';
import type { InferenceRequest } from './model-requests';

async function targetOf(request: InferenceRequest) {
  const providers = useProvidersStore.getState().providers.filter((provider) => !provider.hidden);
  if (request.target) {
    const provider = providers.find((candidate) => candidate.id === request.target?.providerId);
    if (!provider) throw new ExtensionApiError('UNAVAILABLE', "The on-device model isn't available right now.");
    return { providerConfig: provider, model: request.target.model, source: 'local' as const, configured: true };
  }
  const selection = useComposerSelection.getState().resolved;
  if (request.modelAssignment) {
    return resolveModelAssignment({
      assignmentId: request.modelAssignment,
      assignments: await readModelAssignments(appAssignmentSettings),
      providers,
      fallbackProvider: selection?.providerId ?? null,
      fallbackModel: selection?.model ?? null,
    });
  }
  const provider = providers.find((candidate) => candidate.id === selection?.providerId);
  return provider && selection?.model
    ? { providerConfig: provider, model: selection.model, source: 'fallback' as const, configured: false }
    : null;
}

export async function windowModelInference(request: InferenceRequest, options: ModelCallOptions = {}): Promise<InferenceAnswer> {
  const target = await targetOf(request);
  if (!target) {
    throw new ExtensionApiError('USER_ACTION_REQUIRED', 'Choose a provider and model before running extension inference.');
  }
  options.onStart?.({ providerId: target.providerConfig.id, model: target.model, source: target.source, configured: target.configured });
  const controller = new AbortController();
  const cancelled = () => options.signal?.aborted === true;
  const stop = () => controller.abort();
  options.signal?.addEventListener('abort', stop);
  if (cancelled()) stop();
  const timer = setTimeout(stop, options.timeoutMs ?? MODEL_REQUEST_TIMEOUT_MS);
  let text = '';
  let reasoning = '';
  const answer = (collected?: Awaited<ReturnType<typeof collectModelText>>): InferenceAnswer => ({
    text: collected?.text ?? text,
    reasoning: collected?.reasoning ?? reasoning,
    providerId: target.providerConfig.id,
    model: target.model,
    usage: collected?.usage ?? { inputTokens: 0, outputTokens: 0 },
    finishReason: cancelled() ? 'cancelled' : (collected?.finishReason ?? null),
    source: target.source,
    configured: target.configured,
  });
  try {
    const tracker = appProtectedModelTasks.startModelRequest(
      taskRequestStart('extension_inference', {
        providerConfig: target.providerConfig,
        model: target.model,
        assignmentId: request.modelAssignment,
        assignmentSource: target.source === 'local' ? undefined : target.source,
        assignmentConfigured: target.configured,
      }),
    );
    let collected;
    try {
      collected = await collectModelText(
        appProtectedModelTasks.createAdapter(target.providerConfig),
        {
          model: target.model,
          messages: request.messages as ModelMessage[],
          ...(request.systemPrompt ? { systemPrompt: request.systemPrompt } : {}),
          ...(request.maxOutputTokens ? { maxOutputTokens: request.maxOutputTokens } : {}),
          ...(request.responseFormat ? { responseFormat: { type: 'json_schema', ...request.responseFormat } } : {}),
          signal: controller.signal,
        },
        tracker,
        (event) => {
          if (event.type !== 'text_delta' && event.type !== 'reasoning_delta') return;
          if (event.type === 'text_delta') text += event.delta;
          else reasoning += event.delta;
          options.onDelta?.(event);
        },
      );
    } catch (error) {
      if (cancelled()) return answer();
      throw error;
    }
    if (cancelled()) return answer(collected);
    if (controller.signal.aborted) throw new ExtensionApiError('UNAVAILABLE', 'Extension model inference timed out.');
    if (collected.error !== null) throw new ExtensionApiError('UNAVAILABLE', collected.error);
    return answer(collected);
  } finally {
    clearTimeout(timer);
    options.signal?.removeEventListener('abort', stop);
  }
}
