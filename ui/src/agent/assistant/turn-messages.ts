// The messages a send shows at once, the user's and the answer that streams into, and the draft
// kept of that answer.
import type { ProviderConfig } from '../../models/providers/provider-types';
import type { SendPromptArgs } from './assistant-types';
import type { DisplayMessage, TurnDraftPayload } from './display-messages';
import { isEmptyAnswer } from './live-answer';

/** Which messages a send makes, and when it started. */
export interface TurnIdentity {
  userMessageId: string;
  assistantMessageId: string;
  startedAt: string;
}

/** What the shown messages are made of. */
type UserMessageFields = Pick<
  SendPromptArgs,
  'content' | 'persistedUserContent' | 'userMetadata' | 'attachments' | 'dataProtectionDisplayState'
>;
type AnswerFields = Pick<SendPromptArgs, 'model' | 'routedBy'>;

export function userMessageOf(args: UserMessageFields, turn: TurnIdentity): DisplayMessage {
  const message: DisplayMessage = {
    id: turn.userMessageId,
    role: 'user',
    content: args.persistedUserContent ?? args.content,
    createdAt: turn.startedAt,
  };
  if (args.userMetadata?.dataProtection !== undefined)
    message.dataProtection = args.userMetadata.dataProtection;
  if (args.dataProtectionDisplayState !== undefined)
    message.dataProtectionState = args.dataProtectionDisplayState;
  if (args.attachments && args.attachments.length > 0) message.attachments = args.attachments;
  return message;
}

export function emptyAnswerOf(
  args: AnswerFields,
  provider: ProviderConfig,
  turn: TurnIdentity,
): DisplayMessage {
  const answer: DisplayMessage = {
    id: turn.assistantMessageId,
    role: 'assistant',
    content: '',
    createdAt: turn.startedAt,
    model: args.model,
    providerName: provider.name,
    providerType: provider.type,
    toolCalls: [],
    timeline: [],
  };
  if (args.routedBy !== undefined) answer.routedBy = args.routedBy;
  return answer;
}

/** The draft of the answer so far; none while it is empty. */
export function turnDraftOf(
  answer: DisplayMessage,
  args: AnswerFields,
  provider: ProviderConfig,
  turn: TurnIdentity,
): TurnDraftPayload | null {
  if (isEmptyAnswer(answer)) return null;
  return {
    assistantMessageId: turn.assistantMessageId,
    userMessageId: turn.userMessageId,
    content: answer.content,
    reasoning: answer.reasoning,
    toolCalls: answer.toolCalls,
    timeline: answer.timeline,
    createdAt: turn.startedAt,
    model: args.model,
    providerName: provider.name,
    providerType: provider.type,
    routedBy: args.routedBy,
  };
}

/** The user message once its preparation settled, with `content` in place of its text. */
export function settledUserMessage(message: DisplayMessage, content: string): DisplayMessage {
  const { dataProtectionState: _settled, ...shown } = message;
  return { ...shown, content };
}

/** The answer a preparation gives instead of a model turn: its title in bold, then its text. */
export function preparationReply(outcome: { title: string; content: string }): string {
  return [outcome.title ? `**${outcome.title}**` : '', outcome.content]
    .filter((part) => part !== '')
    .join('\n\n');
}
