// One chat in a sidebar list: opens it, drags it into a folder, pins, exports and deletes it.
import type { Conversation } from '../../data/conversations';

export const CHAT_DRAG_TYPE = 'application/x-vesk-conversation-id';

export interface ChatRowActions {
  open(id: string): void;
  togglePin(chat: Conversation): void;
  exportChat(chat: Conversation): void;
  findRelated(chat: Conversation): void;
  remove(chat: Conversation): void;
}

export function ChatRow({
  chat,
  active,
  actions,
  snippet,
}: {
  chat: Conversation;
  active: boolean;
  actions: ChatRowActions;
  snippet?: string;
}) {
  return (
    <li
      className="chat-sidebar__row"
      draggable
      onDragStart={(event) => {
        event.dataTransfer.setData(CHAT_DRAG_TYPE, chat.id);
        event.dataTransfer.setData('text/plain', chat.id);
      }}
    >
      <button
        type="button"
        className="chat-sidebar__item"
        aria-current={active ? 'page' : undefined}
        data-conversation-id={chat.id}
        title={chat.title}
        onClick={() => actions.open(chat.id)}
      >
        {chat.title}
        {snippet && <span className="chat-sidebar__snippet">{snippet}</span>}
      </button>
      <span className="chat-sidebar__actions">
        <button type="button" onClick={() => actions.togglePin(chat)}>
          {chat.pinnedAt ? 'Unpin conversation' : 'Pin conversation'}
        </button>
        <button type="button" onClick={() => actions.findRelated(chat)}>
          Find related chats...
        </button>
        <button type="button" aria-label={`Export ${chat.title}`} onClick={() => actions.exportChat(chat)}>
          Export
        </button>
        <button
          type="button"
          className="chat-sidebar__delete"
          aria-label={`Delete ${chat.title}`}
          onClick={() => actions.remove(chat)}
        >
          Delete...
        </button>
      </span>
    </li>
  );
}
