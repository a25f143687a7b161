// A short title for a new conversation, asked once its first answer exists.
import { collectModelText } from './collect-text';
import { taskRequestStart, type ModelTaskDeps, type TaskModel } from './task-deps';
import { firstCodePoints } from '../../lib/code-points';

export const TITLE_SYSTEM_PROMPT =
  'You generate very short conversation titles. Respond with ONLY the title, nothing else. 3-5 words max.';

const EXCERPT_LENGTH = 200;
const MAX_TITLE_LENGTH = 60;
const FALLBACK_LENGTH = 40;
const QUOTES = `"'\u201c\u201d\u2018\u2019`;

export interface TitleRequest extends TaskModel {
  userMessage: string;
  assistantReply: string;
  conversationId?: string;
  sessionId?: string;
}

export function titlePrompt(userMessage: string, assistantReply: string): string {
  return [
    'Generate a very short title (3-5 words, no quotes, no punctuation at the end) for this conversation:',
    '',
    `User: ${firstCodePoints(userMessage, EXCERPT_LENGTH)}`,
    `Assistant: ${firstCodePoints(assistantReply, EXCERPT_LENGTH)}`,
  ].join('\n');
}

/** The user's message itself, or its first 40 characters and an ellipsis. */
export function fallbackTitle(userMessage: string): string {
  const cut = firstCodePoints(userMessage, FALLBACK_LENGTH);
  return cut === userMessage ? userMessage : `${cut}…`;
}

/** Trims the answer and one pair of surrounding quotes; null when unusable as a title. */
export function cleanTitle(answer: string): string | null {
  let title = answer.trim();
  if (title !== '' && QUOTES.includes(title[0]!)) title = title.slice(1);
  if (title !== '' && QUOTES.includes(title[title.length - 1]!)) title = title.slice(0, -1);
  title = title.trim();
  return title === '' || title.length > MAX_TITLE_LENGTH ? null : title;
}

export async function generateConversationTitle(
  request: TitleRequest,
  deps: ModelTaskDeps,
): Promise<string> {
  const tracker = deps.startModelRequest(
    taskRequestStart('conversation_title', request),
  );
  try {
    const { text } = await collectModelText(
      deps.createAdapter(request.providerConfig),
      {
        model: request.model,
        systemPrompt: TITLE_SYSTEM_PROMPT,
        messages: [
          { role: 'user', content: titlePrompt(request.userMessage, request.assistantReply) },
        ],
      },
      tracker,
    );
    return cleanTitle(text) ?? fallbackTitle(request.userMessage);
  } catch {
    return fallbackTitle(request.userMessage);
  }
}
