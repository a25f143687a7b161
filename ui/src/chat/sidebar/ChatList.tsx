// A list of chats in the sidebar: 60 at first and "Show more chats" for 60 more, grouped by
// date when the setting is on.
import { useState } from 'react';
import type { Conversation } from '../../data/conversations';
import { useSettingsStore } from '../../data/settings-store';
import { pageOf } from './chat-sections';
import { ChatRow, type ChatRowActions } from './ChatRow';
import { groupByDate } from './date-groups';
import { SidebarSection } from './SidebarSection';
import type { OpenDateGroups } from './use-open-date-groups';

function ChatRows({
  chats,
  activeId,
  actions,
}: {
  chats: Conversation[];
  activeId: string | null;
  actions: ChatRowActions;
}) {
  return (
    <ul>
      {chats.map((chat) => (
        <ChatRow key={chat.id} chat={chat} active={chat.id === activeId} actions={actions} />
      ))}
    </ul>
  );
}

export function ChatList({
  list,
  chats,
  empty,
  activeId,
  actions,
  dateGroups,
  pinnedFlash,
  inFolder = false,
}: {
  /** Names the list among the sidebar's, for its date groups. */
  list: string;
  chats: Conversation[];
  empty: string;
  activeId: string | null;
  actions: ChatRowActions;
  dateGroups: OpenDateGroups;
  pinnedFlash: boolean;
  inFolder?: boolean;
}) {
  const [pages, setPages] = useState(1);
  const grouped = useSettingsStore((state) => state.flags.sidebar_group_chats_by_date);
  const { shown, more } = pageOf(chats, pages);
  if (chats.length === 0) return <p className="chat-sidebar__empty">{empty}</p>;
  return (
    <>
      {grouped ? (
        groupByDate(shown, new Date()).map((group) => (
          <SidebarSection
            key={group.label}
            label={group.label}
            collapsed={!dateGroups.isOpen(list, group.label, inFolder)}
            onToggle={() => dateGroups.toggle(list, group.label, inFolder)}
            flash={group.label === 'Pinned' && pinnedFlash}
          >
            <ChatRows chats={group.chats} activeId={activeId} actions={actions} />
          </SidebarSection>
        ))
      ) : (
        <ChatRows chats={shown} activeId={activeId} actions={actions} />
      )}
      {more && (
        <button type="button" className="chat-sidebar__more" onClick={() => setPages(pages + 1)}>
          Show more chats
        </button>
      )}
    </>
  );
}
