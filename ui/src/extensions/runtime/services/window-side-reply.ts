// Side replies for extensions: the window's side reply beside the open chat (or the one named),
// on the side-reply model assignment, else the composer's model.
import { useComposerSelection } from '../../../models/lists/composer-selection';
import { protectedSideReply, SIDE_REPLY_ASSIGNMENT, type SideReplyResult } from '../../../agent';
import { useConversationsStore } from '../../../data/conversations-store';
import { useProvidersStore } from '../../../models/providers/providers-store';
import { ExtensionApiError } from '../../../extension-records/errors';
import type { InferenceAnswer, ModelCallOptions } from '../host-context';
import type { SideReplyAsk } from './side-reply-requests';

export async function windowSideReply(ask: SideReplyAsk, options: ModelCallOptions): Promise<InferenceAnswer> {
  const providers = useProvidersStore.getState().providers.filter((provider) => !provider.hidden);
  const selection = useComposerSelection.getState().resolved;
  const provider = providers.find((candidate) => candidate.id === selection?.providerId);
  if (!provider || !selection?.model) {
    throw new ExtensionApiError('USER_ACTION_REQUIRED', 'Choose a provider and model before running extension inference.');
  }
  const controller = new AbortController();
  const stop = () => controller.abort();
  options.signal?.addEventListener('abort', stop);
  if (options.signal?.aborted) stop();
  const timer = options.timeoutMs ? setTimeout(stop, options.timeoutMs) : undefined;
  let text = '';
  let target = { providerId: provider.id, model: selection.model, source: 'fallback' as InferenceAnswer['source'] };
  // A cancelled reply settles with the text so far, before any usage was reported.
  const settled = (answer?: SideReplyResult): InferenceAnswer => ({
    text: answer?.text ?? text,
    reasoning: answer?.reasoning ?? '',
    providerId: target.providerId,
    model: target.model,
    usage: answer?.usage ?? { inputTokens: 0, outputTokens: 0 },
    finishReason: options.signal?.aborted ? 'cancelled' : (answer?.finishReason ?? 'stop'),
    source: target.source,
    configured: target.source === 'assignment',
  });
  try {
    const answer = await protectedSideReply({
      question: ask.question,
      conversationId: ask.conversationId ?? useConversationsStore.getState().activeConversationId,
      provider,
      availableProviders: providers,
      model: selection.model,
      assignmentId: SIDE_REPLY_ASSIGNMENT,
      history: ask.history,
      signal: controller.signal,
      onStart: (chosen) => {
        target = { providerId: chosen.providerId, model: chosen.model, source: chosen.source ?? 'fallback' };
        options.onStart?.({ ...target, configured: chosen.source === 'assignment' });
      },
      onEvent: (event) => {
        if (event.type === 'error') return;
        if (event.type === 'text_delta') text += event.delta;
        options.onDelta?.(event);
      },
    });
    if (controller.signal.aborted && !options.signal?.aborted) throw new ExtensionApiError('UNAVAILABLE', 'Side Chat timed out.');
    return settled(answer);
  } catch (error) {
    if (options.signal?.aborted) return settled();
    throw error;
  } finally {
    clearTimeout(timer);
    options.signal?.removeEventListener('abort', stop);
  }
}
