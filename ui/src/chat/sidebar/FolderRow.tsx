// One folder of the sidebar: its chats, its count and learning mark, and its menu to start a
// chat or an agent chat in it, rename it (also by double click), open its memory and delete it.
import { type ReactNode, useState } from 'react';
import { handoffCandidates } from '../../agents/agent-chats';
import { botDisplayName } from '../../agents/agent-names';
import { useAgentsStore } from '../../agents/agents-store';
import type { ListedChatFolder } from '../../data/chat-folders';
import { InlineRename } from './InlineRename';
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
  const [open, setOpen] = useState(false);
  const names = useAgentsStore((state) => state.names);
  useAgentsStore((state) => state.bots);
  const pick = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <span className="chat-sidebar__folder-menu">
      <button
        type="button"
        aria-label={`${folder.name} menu`}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        ...
      </button>
      {open && (
        <span role="menu" className="chat-sidebar__menu">
          <button type="button" role="menuitem" onClick={pick(() => actions.startChat(folder))}>
            New chat
          </button>
          {handoffCandidates(undefined).map((bot) => (
            <button
              key={bot.id}
              type="button"
              role="menuitem"
              onClick={pick(() => actions.startAgentChat(folder, bot.id))}
            >
              {`New chat with ${botDisplayName(bot, names, 'Agent')}`}
            </button>
          ))}
          <button type="button" role="menuitem" onClick={pick(onRename)}>
            Rename
          </button>
          <button type="button" role="menuitem" onClick={pick(() => actions.openMemory(folder))}>
            Folder memory
          </button>
          <button type="button" role="menuitem" onClick={pick(() => actions.remove(folder))}>
            Delete...
          </button>
        </span>
      )}
    </span>
  );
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
