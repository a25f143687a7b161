// Extension model requests in the window: the model is the named assignment's, else the one the
// composer sends with; the request runs once, without tools, and is tracked like every model task.
import { useComposerSelection } from '../../../agent/composer-selection';
import type { ModelMessage } from '../../../models/adapters/types';
import { useProvidersStore } from '../../../models/providers/providers-store';
import { appAssignmentSettings, appModelTaskDeps } from '../../../models/tasks/app-wiring';
import { collectModelText } from '../../../models/tasks/collect-text';
import { readModelAssignments, resolveModelAssignment } from '../../../models/tasks/model-assignments';
import { taskRequestStart } from '../../../models/tasks/task-deps';
import { ExtensionApiError } from '../errors';
import type { InferenceAnswer } from '../host-context';
import { MODEL_REQUEST_TIMEOUT_MS } from '../limits';
import type { InferenceRequest } from './model-requests';

async function targetOf(request: InferenceRequest) {
  const providers = useProvidersStore.getState().providers.filter((provider) => !provider.hidden);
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

export async function windowModelInference(request: InferenceRequest): Promise<InferenceAnswer> {
  const target = await targetOf(request);
  if (!target) {
    throw new ExtensionApiError('USER_ACTION_REQUIRED', 'Choose a provider and model before running extension inference.');
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), MODEL_REQUEST_TIMEOUT_MS);
  try {
    const tracker = appModelTaskDeps.startModelRequest(
      taskRequestStart('extension_inference', {
        providerConfig: target.providerConfig,
        model: target.model,
        assignmentId: request.modelAssignment,
        assignmentSource: target.source,
        assignmentConfigured: target.configured,
      }),
    );
    const collected = await collectModelText(
      appModelTaskDeps.createAdapter(target.providerConfig),
      {
        model: target.model,
        messages: request.messages as ModelMessage[],
        ...(request.systemPrompt ? { systemPrompt: request.systemPrompt } : {}),
        ...(request.maxOutputTokens ? { maxOutputTokens: request.maxOutputTokens } : {}),
        ...(request.responseFormat ? { responseFormat: { type: 'json_schema', ...request.responseFormat } } : {}),
        signal: controller.signal,
      },
      tracker,
    );
    if (controller.signal.aborted) throw new ExtensionApiError('UNAVAILABLE', 'Extension model inference timed out.');
    if (collected.error !== null) throw new ExtensionApiError('UNAVAILABLE', collected.error);
    return {
      text: collected.text,
      reasoning: collected.reasoning,
      providerId: target.providerConfig.id,
      model: target.model,
      usage: collected.usage,
      finishReason: collected.finishReason,
      source: target.source,
      configured: target.configured,
    };
  } finally {
    clearTimeout(timer);
  }
}
