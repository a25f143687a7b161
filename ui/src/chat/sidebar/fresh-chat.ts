// Which untouched chat the sidebar's folder actions take along or keep.
import { type Conversation, NEW_CONVERSATION_TITLE } from '../../data/conversations';

type ChatState = Pick<
  Conversation,
  | 'title'
  | 'botId'
  | 'sessionBotId'
  | 'sessionKind'
  | 'messageCount'
  | 'folderId'
  | 'workspacePath'
  | 'directoryAccess'
  | 'providerId'
  | 'model'
>;

/** A fresh chat that selecting or creating a folder moves into it. */
export function movesIntoFolder(chat: ChatState, folderId: string): boolean {
  return (
    chat.title === NEW_CONVERSATION_TITLE &&
    chat.botId === null &&
    chat.messageCount === 0 &&
    chat.folderId !== folderId
  );
}

/** A chat "New chat" keeps for the selected folder instead of starting another. */
export function freshForFolder(chat: ChatState, folderId: string | null): boolean {
  return (
    chat.botId === null &&
    chat.sessionBotId === null &&
    chat.sessionKind !== 'bot' &&
    chat.messageCount === 0 &&
    chat.folderId === folderId &&
    chat.workspacePath === null &&
    chat.directoryAccess.length === 0 &&
    chat.providerId === null &&
    chat.model === null
  );
}

/** Puts the cursor in the composer's message field. */
export function focusMessageField(): void {
  requestAnimationFrame(() => document.querySelector<HTMLTextAreaElement>('textarea[name=prompt]')?.focus());
}
