// One chat in a sidebar list: opens it, drags it into a folder, and from its menu renames, pins,
// finds related chats, exports and deletes it.
import { useState } from 'react';
import type { Conversation } from '../../data/conversations';
import { InlineRename } from './InlineRename';
import { RowMenu } from './RowMenu';

export const CHAT_DRAG_TYPE = 'application/x-vesk-conversation-id';

export interface ChatRowActions {
  open(id: string): void;
  rename(chat: Conversation, title: string): void;
  togglePin(chat: Conversation): void;
  exportChat(chat: Conversation): void;
  /** Searches for chats like this one, by the snippet shown with it or else its title. */
  findRelated(chat: Conversation, snippet?: string): void;
  remove(chat: Conversation): void;
}

export function ChatRow({
  chat,
  active,
  actions,
  snippet,
  found = false,
}: {
  chat: Conversation;
  active: boolean;
  actions: ChatRowActions;
  snippet?: string;
  /** A row of the search results rather than of a list. */
  found?: boolean;
}) {
  const [renaming, setRenaming] = useState(false);
  return (
    <li
      className="chat-sidebar__row"
      draggable={!renaming}
      onDragStart={(event) => {
        event.dataTransfer.setData(CHAT_DRAG_TYPE, chat.id);
        event.dataTransfer.setData('text/plain', chat.id);
      }}
    >
      {renaming ? (
        <InlineRename
          initial={chat.title}
          fieldName="chat-title"
          label={`Rename ${chat.title}`}
          onSave={(title) => actions.rename(chat, title)}
          onDone={() => setRenaming(false)}
        />
      ) : (
        <>
          <button
            type="button"
            className="chat-sidebar__item"
            aria-current={active ? 'page' : undefined}
            data-conversation-id={found ? undefined : chat.id}
            data-hit-conversation-id={found ? chat.id : undefined}
            title={chat.title}
            onClick={() => actions.open(chat.id)}
          >
            {chat.title}
            {snippet && <span className="chat-sidebar__snippet">{snippet}</span>}
          </button>
          <RowMenu
            label={`${chat.title} menu`}
            items={[
              { label: 'Rename', name: `Rename ${chat.title}`, run: () => setRenaming(true) },
              {
                label: chat.pinnedAt ? 'Unpin conversation' : 'Pin conversation',
                run: () => actions.togglePin(chat),
              },
              { label: 'Find related chats...', run: () => actions.findRelated(chat, snippet) },
              { label: 'Export', name: `Export ${chat.title}`, run: () => actions.exportChat(chat) },
              { label: 'Delete...', name: `Delete ${chat.title}`, run: () => actions.remove(chat) },
            ]}
          />
        </>
      )}
    </li>
  );
}
