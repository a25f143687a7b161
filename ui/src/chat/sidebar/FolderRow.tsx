// One folder of the sidebar: its chats, its count and learning mark, and its menu to start a
// chat or an agent chat in it, rename it (also by double click), open its memory and delete it.
import { type ReactNode, useState } from 'react';
import { botDisplayName, handoffCandidates, useAgentsStore } from '../../agents';
import type { ListedChatFolder } from '../../data/chat-folders';
import { InlineRename } from './InlineRename';
import { RowMenu, type RowMenuItem } from './RowMenu';
import { SidebarSection } from './SidebarSection';

export interface FolderActions {
  toggle(folder: ListedChatFolder): void;
  dropChat(folder: ListedChatFolder, conversationId: string): void;
  startChat(folder: ListedChatFolder): void;
  startAgentChat(folder: ListedChatFolder, botId: string): void;
  rename(folder: ListedChatFolder, name: string): void;
  openMemory(folder: ListedChatFolder): void;
  remove(folder: ListedChatFolder): void;
}

function FolderMenu({
  folder,
  actions,
  onRename,
}: {
  folder: ListedChatFolder;
  actions: FolderActions;
  onRename(): void;
}) {
  const names = useAgentsStore((state) => state.names);
  useAgentsStore((state) => state.bots);
  const items: RowMenuItem[] = [
    { label: 'New chat', run: () => actions.startChat(folder) },
    ...handoffCandidates(undefined).map((bot) => ({
      label: `New chat with ${botDisplayName(bot, names, 'Agent')}`,
      run: () => actions.startAgentChat(folder, bot.id),
    })),
    { label: 'Rename', run: onRename },
    { label: 'Folder memory', run: () => actions.openMemory(folder) },
    { label: 'Delete...', run: () => actions.remove(folder) },
  ];
  return <RowMenu label={`${folder.name} menu`} items={items} />;
}

export function FolderRow({
  folder,
  count,
  open,
  selected,
  actions,
  children,
}: {
  folder: ListedChatFolder;
  count: number;
  open: boolean;
  selected: boolean;
  actions: FolderActions;
  children: ReactNode;
}) {
  const [renaming, setRenaming] = useState(false);
  return (
    <SidebarSection
      label={folder.name}
      collapsed={!open}
      onToggle={() => actions.toggle(folder)}
      onDoubleClick={() => setRenaming(true)}
      onDropChat={(id) => actions.dropChat(folder, id)}
      heading={
        renaming ? (
          <InlineRename
            initial={folder.name}
            fieldName="folder-rename"
            label={`Rename ${folder.name}`}
            onSave={(name) => actions.rename(folder, name)}
            onDone={() => setRenaming(false)}
          />
        ) : undefined
      }
      actions={
        <span className="chat-sidebar__count" data-selected={selected || undefined}>
          {count}
          {folder.learningEnabled && ' · learning'}
          <FolderMenu folder={folder} actions={actions} onRename={() => setRenaming(true)} />
        </span>
      }
    >
      {children}
    </SidebarSection>
  );
}
