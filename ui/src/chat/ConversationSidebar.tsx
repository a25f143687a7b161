// The list of chats and the button that starts a new one.
import { chatRuntime } from '../agent/chat-runtime';
import { useConversationsStore } from '../data/conversations-store';

export function ConversationSidebar() {
  const conversations = useConversationsStore((state) => state.conversations);
  const activeId = useConversationsStore((state) => state.activeConversationId);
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
          <li key={conversation.id}>
            <button
              type="button"
              className="chat-sidebar__item"
              aria-current={conversation.id === activeId ? 'page' : undefined}
              data-conversation-id={conversation.id}
              onClick={() => void runtime.openConversation(conversation.id)}
            >
              {conversation.title}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
