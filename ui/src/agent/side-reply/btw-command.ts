// The "/btw" command of the chat: a side question answered on a card while the conversation's
// messages and turn stay as they are.
import { createId } from '../../data/ids';
import type { SessionActivity } from '../../data/session-state';
import { errorMessage } from '../../lib/backend';
import type { ProviderConfig } from '../../models/providers/provider-types';
import { Throttle } from '../assistant/throttle';
import type { CommandReply } from '../assistant/conversation-views';
import {
  SIDE_REPLY_ASSIGNMENT,
  type SideReplyRequest,
  type SideReplyResult,
} from './side-reply';

const BTW_TITLE = 'By the way';
export const BTW_USAGE = 'Use `/btw <question>` for a side question.';
export const BTW_NEEDS_MODEL = 'Choose a provider and model before using /btw.';
const NO_SIDE_REPLY = 'No side reply available.';
const CARD_INTERVAL_MS = 50;

/** The question of a "/btw" command ('' when none was given); null for any other text. */
export function parseBtwCommand(content: string): string | null {
  const match = /^\/btw(?:\s+([\s\S]*))?$/i.exec(content.trim());
  return match ? (match[1] ?? '').trim() : null;
}

export interface BtwDeps {
  setCard(conversationId: string, reply: CommandReply): void;
  sideReply(request: SideReplyRequest): Promise<SideReplyResult>;
  recordActivity(sessionId: string, activity: SessionActivity): Promise<void>;
  warn(message: string, error?: unknown): void;
}

export interface BtwInput {
  question: string;
  conversationId: string;
  sessionId: string;
  workspacePath: string | null;
  chosen: { provider: ProviderConfig; model: string } | null;
  providers: ProviderConfig[];
}

/** The session's record of one side question. */
export function sideQuestionActivity(question: string, answered: boolean): SessionActivity {
  return {
    id: createId(),
    kind: 'command',
    commandName: 'btw',
    title: answered ? 'Answered a side question' : 'Side question failed',
    detail: question,
    status: answered ? 'completed' : 'failed',
    tone: 'conversation',
    createdAt: new Date().toISOString(),
  };
}

/** Runs the command to its end; the card shows the answer, or why there is none. */
export async function runBtwCommand(deps: BtwDeps, input: BtwInput): Promise<void> {
  let card: CommandReply = {
    command: 'btw',
    title: BTW_TITLE,
    content: '',
    ...(input.question === '' ? {} : { prompt: input.question }),
  };
  const show = (change: Partial<CommandReply>) => {
    card = { ...card, ...change };
    deps.setCard(input.conversationId, card);
  };
  if (input.question === '') return show({ error: BTW_USAGE });
  if (!input.chosen) return show({ error: BTW_NEEDS_MODEL });

  let streamed = '';
  // An error that ends a stream after some text: the text is kept and the error shown beside it.
  let streamError: string | null = null;
  const updates = new Throttle(() => show({ content: streamed }), CARD_INTERVAL_MS);
  show({ isStreaming: true });
  let answered = false;
  try {
    const result = await deps.sideReply({
      question: input.question,
      conversationId: input.conversationId,
      provider: input.chosen.provider,
      availableProviders: input.providers,
      model: input.chosen.model,
      assignmentId: SIDE_REPLY_ASSIGNMENT,
      workspacePath: input.workspacePath,
      onEvent: (event) => {
        if (event.type === 'error') streamError ??= event.message;
        if (event.type !== 'text_delta') return;
        streamed += event.delta;
        updates.schedule();
      },
    });
    updates.stop();
    answered = streamError === null;
    const content = result.text.trim() === '' ? NO_SIDE_REPLY : result.text;
    show({ content, isStreaming: false, ...(streamError === null ? {} : { error: streamError }) });
  } catch (error) {
    updates.stop();
    show({ content: streamed, isStreaming: false, error: errorMessage(error) });
  }
  await deps
    .recordActivity(input.sessionId, sideQuestionActivity(input.question, answered))
    .catch((error: unknown) => deps.warn('[btw] failed to record the side question', error));
}
