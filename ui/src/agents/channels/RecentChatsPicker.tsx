// "Pick from recent chats": fills a WhatsApp route's destination with the user's own chat.
import { useChannelsStore } from './channels-store';
import { whatsappRecentChats } from './recent-chats';

export function RecentChatsPicker(props: { connectionId: string | null; onPick(address: string): void }) {
  const inbound = useChannelsStore((state) => state.inbound);
  const chats = whatsappRecentChats(inbound, props.connectionId);
  return (
    <div className="recent-chats">
      <p className="recent-chats__title">Pick from recent chats</p>
      {chats.length === 0 ? (
        <p className="recent-chats__empty">No messages from your own WhatsApp contact yet.</p>
      ) : (
        <ul>
          {chats.map((chat) => (
            <li key={chat.address}>
              <button type="button" title={chat.address} onClick={() => props.onPick(chat.address)}>
                <span className="recent-chats__label">{chat.label}</span>
                <span className="recent-chats__preview">{chat.preview}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
