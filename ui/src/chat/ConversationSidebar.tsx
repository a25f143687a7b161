// The list of chats, the button that starts a new one, and deleting a chat.
import { useState } from 'react';
import { chatRuntime } from '../agent/chat-runtime';
import type { Conversation } from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import { DeleteChatDialog } from './DeleteChatDialog';

export function ConversationSidebar() {
  const conversations = useConversationsStore((state) => state.conversations);
  const activeId = useConversationsStore((state) => state.activeConversationId);
  // Kept while the dialog is open, so that a failure can still be shown once the row is gone.
  const [deleting, setDeleting] = useState<Conversation | null>(null);
  const runtime = chatRuntime();
  return (
    <nav className="chat-sidebar" aria-label="Chats">
      <button
        type="button"
        className="chat-sidebar__new"
        onClick={() => void runtime.newConversation()}
      >
        New chat
      </button>
      <ul>
        {conversations.map((conversation) => (
          <li key={conversation.id} className="chat-sidebar__row">
            <button
              type="button"
              className="chat-sidebar__item"
              aria-current={conversation.id === activeId ? 'page' : undefined}
              data-conversation-id={conversation.id}
              title={conversation.title}
              onClick={() => void runtime.openConversation(conversation.id)}
            >
              {conversation.title}
            </button>
            <button
              type="button"
              className="chat-sidebar__delete"
              aria-label={`Delete ${conversation.title}`}
              onClick={() => setDeleting(conversation)}
            >
              Delete...
            </button>
          </li>
        ))}
      </ul>
      {deleting && (
        <DeleteChatDialog
          key={deleting.id}
          conversation={deleting}
          deleteChat={runtime.deleteConversation}
          onClose={() => setDeleting(null)}
        />
      )}
    </nav>
  );
}
