// After the answer is stored, the sources of its web searches get their page previews: each
// changed call is reported to the window and the stored row's tool calls are rewritten.
import { updateMessage } from '../../data/messages';
import { errorMessage, invoke } from '../../lib/backend';
import { mergePreviews, searchSourcesOf } from '../../tools';
import type { TurnEvent } from '../assistant/live-answer';
import type { TurnAnswer } from './turn-answer';
import type { SessionTurnDeps } from './turn-deps';

const LOG_TARGET = 'assistant.turn';

export async function enrichSearchPreviews(
  messageId: string,
  answer: TurnAnswer,
  deps: Pick<SessionTurnDeps, 'log'>,
  onEvent: (event: TurnEvent) => void,
): Promise<void> {
  let changed = false;
  for (const call of answer.toolCalls) {
    const webSources = searchSourcesOf(call);
    if (!webSources) continue;
    try {
      const answered = await invoke('tool_enrich_search_lens_sources', {
        sources: webSources.sources,
      });
      const sources = mergePreviews(webSources.sources, answered);
      if (!sources) continue;
      const metadata = { ...call.metadata, webSources: { ...webSources, sources } };
      onEvent({ type: 'tool_metadata_update', toolCallId: call.id, metadata });
      changed = true;
    } catch (error) {
      deps.log('WARN', LOG_TARGET, 'search_lens_enrichment_failed', 'Zezaro Zavi previews could not be updated.', {
        toolCallId: call.id,
        error: errorMessage(error),
      });
    }
  }
  if (!changed) return;
  try {
    await updateMessage(messageId, { toolCalls: answer.toolCalls });
  } catch (error) {
    deps.log('WARN', LOG_TARGET, 'search_lens_enrichment_failed', 'Zezaro Zavi previews could not be updated.', {
      messageId,
      error: errorMessage(error),
    });
  }
}
