// The sidebar: "New chat", the search over titles and the chat history, "Recents & Pinned", the
// folders and "Unfiled", with drag and drop into folders, pinning, export and deleting.
import { type ReactNode, useEffect, useMemo, useRef, useState } from 'react';
import { chatRuntime } from '../agent/chat-runtime';
import { createChatFolder, deleteChatFolder, type ListedChatFolder } from '../data/chat-folders';
import {
  type Conversation,
  setConversationPinned,
  updateConversation,
} from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import { getSetting, setSetting } from '../data/settings';
import { useSettingsStore } from '../data/settings-store';
import { errorMessage } from '../lib/backend';
import { AutoOrganizeDialog } from './auto-organize/AutoOrganizeDialog';
import { DeleteChatDialog } from './DeleteChatDialog';
import { ChatRow, type ChatRowActions } from './sidebar/ChatRow';
import { folderShown, pageOf, sidebarSections } from './sidebar/chat-sections';
import { groupByDate } from './sidebar/date-groups';
import { exportConversation } from './sidebar/export-chat';
import { folderDeletedNote } from './sidebar/folder-deletion';
import { FolderDeleteDialog } from './sidebar/FolderDeleteDialog';
import { SearchResults } from './sidebar/SearchResults';
import { SidebarSection } from './sidebar/SidebarSection';
import { useChatFolders } from './sidebar/use-chat-folders';
import { useSidebarSearch } from './sidebar/use-sidebar-search';

const COLLAPSE_SETTINGS = {
  recents: 'chat_recents_collapsed',
  folders: 'chat_folders_collapsed',
  unfiled: 'chat_unfiled_collapsed',
} as const;
type SectionKey = keyof typeof COLLAPSE_SETTINGS;

function useCollapsedSections() {
  const [collapsed, setCollapsed] = useState<Record<SectionKey, boolean>>({
    recents: false,
    folders: false,
    unfiled: false,
  });
  useEffect(() => {
    for (const key of Object.keys(COLLAPSE_SETTINGS) as SectionKey[]) {
      getSetting<boolean>(COLLAPSE_SETTINGS[key])
        .then((value) => {
          if (value === true) setCollapsed((current) => ({ ...current, [key]: true }));
        })
        .catch((error: unknown) => console.error('[sidebar] failed to read a section state', error));
    }
  }, []);
  const toggle = (key: SectionKey, remember: boolean) => {
    setCollapsed((current) => {
      const next = { ...current, [key]: !current[key] };
      if (remember) void setSetting(COLLAPSE_SETTINGS[key], next[key]);
      return next;
    });
  };
  return { collapsed, toggle };
}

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

/** A date group of a list; those inside a folder start collapsed. */
function DateGroupSection({
  label,
  startCollapsed,
  children,
}: {
  label: string;
  startCollapsed: boolean;
  children: ReactNode;
}) {
  const [collapsed, setCollapsed] = useState(startCollapsed);
  return (
    <SidebarSection label={label} collapsed={collapsed} onToggle={() => setCollapsed(!collapsed)}>
      {children}
    </SidebarSection>
  );
}

function ChatList({
  chats,
  empty,
  activeId,
  actions,
  inFolder = false,
}: {
  chats: Conversation[];
  empty: string;
  activeId: string | null;
  actions: ChatRowActions;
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
          <DateGroupSection key={group.label} label={group.label} startCollapsed={inFolder}>
            <ChatRows chats={group.chats} activeId={activeId} actions={actions} />
          </DateGroupSection>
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

export function ConversationSidebar() {
  const conversations = useConversationsStore((state) => state.conversations);
  const activeId = useConversationsStore((state) => state.activeConversationId);
  const loadConversations = useConversationsStore((state) => state.loadConversations);
  const { folders, reload: reloadFolders } = useChatFolders();
  const [selectedFolderId, setSelectedFolderId] = useState<string | null>(null);
  const [openFolders, setOpenFolders] = useState<ReadonlySet<string>>(new Set());
  const [newFolderOpen, setNewFolderOpen] = useState(false);
  const [notice, setNotice] = useState<{ title: string; detail: string } | null>(null);
  const [organizing, setOrganizing] = useState(false);
  const [deletingFolder, setDeletingFolder] = useState<ListedChatFolder | null>(null);
  // Kept while the dialog is open, so that a failure can still be shown once the row is gone.
  const [deleting, setDeleting] = useState<Conversation | null>(null);
  const { collapsed, toggle } = useCollapsedSections();
  const searchField = useRef<HTMLInputElement>(null);
  const runtime = chatRuntime();
  const active = conversations.find((chat) => chat.id === activeId) ?? null;
  const scope = useMemo(
    () => ({ folderId: selectedFolderId, workspacePath: active?.workspacePath ?? null }),
    [selectedFolderId, active?.workspacePath],
  );
  const search = useSidebarSearch(scope);
  const sections = sidebarSections(conversations, search.query);
  const searching = search.query !== '';
  const scoped = searching && (search.mode === 'folder' || search.mode === 'workspace');

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || !event.shiftKey || event.key.toLowerCase() !== 'f')
        return;
      event.preventDefault();
      search.setOpen(true);
      requestAnimationFrame(() => searchField.current?.select());
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [search]);

  const reloadAll = () => Promise.all([loadConversations(), reloadFolders()]);
  const moveChat = async (conversationId: string, folderId: string | null) => {
    const chat = conversations.find((candidate) => candidate.id === conversationId);
    if (!chat || chat.folderId === folderId) return;
    await updateConversation(conversationId, { folderId });
    await reloadAll();
    if (folderId) {
      setSelectedFolderId(folderId);
      setOpenFolders((current) => new Set(current).add(folderId));
    }
  };
  const report = (what: string) => (error: unknown) =>
    console.error(`[sidebar] failed to ${what}`, error);

  const actions: ChatRowActions = {
    open: (id) => void runtime.openConversation(id),
    togglePin: (chat) =>
      void setConversationPinned(chat.id, chat.pinnedAt === null)
        .then(loadConversations)
        .catch(report('pin a chat')),
    exportChat: (chat) =>
      void exportConversation(chat.id, chat.title)
        .then((file) => file && setNotice({ title: 'Conversation exported', detail: file }))
        .catch((error: unknown) =>
          setNotice({
            title: 'Conversation export failed',
            detail: errorMessage(error) || 'Failed to export conversation.',
          }),
        ),
    findRelated: (chat) => {
      search.setOpen(true);
      search.setMode('similar');
      search.setText(chat.title);
    },
    remove: setDeleting,
  };

  const createFolder = async (name: string) => {
    setNewFolderOpen(false);
    if (name.trim() === '') return;
    const folder = await createChatFolder({ name, learningEnabled: false });
    await reloadFolders();
    setSelectedFolderId(folder.id);
  };

  return (
    <nav className="chat-sidebar" aria-label="Chats">
      <button
        type="button"
        className="chat-sidebar__new"
        onClick={() => void runtime.newConversation({ folderId: selectedFolderId })}
      >
        New chat
      </button>
      {search.open ? (
        <input
          ref={searchField}
          name="sidebar-search"
          className="chat-sidebar__search"
          placeholder="Search sidebar and chat history"
          aria-label="Search sidebar and chat history"
          autoFocus
          value={search.text}
          onChange={(event) => search.setText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Escape') search.clear();
          }}
        />
      ) : (
        <button type="button" className="chat-sidebar__search-open" onClick={() => search.setOpen(true)}>
          Search
        </button>
      )}
      {searching && (
        <SearchResults
          search={search}
          scope={scope}
          folders={folders}
          onOpen={(id) => void runtime.openConversation(id)}
        />
      )}
      {!scoped && (
        <>
          <SidebarSection
            label="Recents & Pinned"
            collapsed={collapsed.recents}
            onToggle={() => toggle('recents', !searching)}
          >
            <ChatList chats={sections.recents} empty="No recent chats" activeId={activeId} actions={actions} />
          </SidebarSection>
          <SidebarSection
            label="Folders"
            collapsed={collapsed.folders}
            onToggle={() => toggle('folders', !searching)}
            actions={
              <button type="button" onClick={() => setNewFolderOpen(true)}>
                New folder
              </button>
            }
          >
            {newFolderOpen && (
              <input
                name="folder-name"
                placeholder="Folder name"
                aria-label="Folder name"
                autoFocus
                onKeyDown={(event) => {
                  if (event.key === 'Enter') void createFolder(event.currentTarget.value).catch(report('create a folder'));
                  if (event.key === 'Escape') setNewFolderOpen(false);
                }}
                onBlur={(event) => void createFolder(event.currentTarget.value).catch(report('create a folder'))}
              />
            )}
            {folders
              .filter((folder) =>
                folderShown(folder.name, sections.byFolder.get(folder.id)?.length ?? 0, search.query),
              )
              .map((folder) => {
                const chats = sections.byFolder.get(folder.id) ?? [];
                return (
                  <SidebarSection
                    key={folder.id}
                    label={folder.name}
                    collapsed={!openFolders.has(folder.id)}
                    onToggle={() => {
                      setSelectedFolderId(folder.id);
                      setOpenFolders((current) => {
                        const next = new Set(current);
                        if (!next.delete(folder.id)) next.add(folder.id);
                        return next;
                      });
                    }}
                    onDropChat={(id) => void moveChat(id, folder.id).catch(report('move a chat'))}
                    actions={
                      <span className="chat-sidebar__count" data-selected={folder.id === selectedFolderId || undefined}>
                        {chats.length}
                        {folder.learningEnabled && ' · learning'}
                        <button
                          type="button"
                          aria-label={`Start a chat in ${folder.name}`}
                          onClick={() => {
                            setSelectedFolderId(folder.id);
                            void runtime.newConversation({ folderId: folder.id });
                          }}
                        >
                          +
                        </button>
                        <button type="button" aria-label={`Delete ${folder.name}`} onClick={() => setDeletingFolder(folder)}>
                          Delete...
                        </button>
                      </span>
                    }
                  >
                    <ChatList chats={chats} empty="No chats in this folder" activeId={activeId} actions={actions} inFolder />
                  </SidebarSection>
                );
              })}
          </SidebarSection>
          <SidebarSection
            label="Unfiled"
            collapsed={collapsed.unfiled}
            onToggle={() => toggle('unfiled', !searching)}
            onDropChat={(id) => void moveChat(id, null).catch(report('move a chat'))}
            actions={
              <button type="button" disabled={sections.unfiled.length === 0} onClick={() => setOrganizing(true)}>
                Auto Organize...
              </button>
            }
          >
            <ChatList chats={sections.unfiled} empty="No unfiled chats" activeId={activeId} actions={actions} />
          </SidebarSection>
        </>
      )}
      {notice && (
        <p role="status" className="chat-sidebar__notice">
          <strong>{notice.title}</strong> {notice.detail}
          <button type="button" aria-label="Dismiss" onClick={() => setNotice(null)}>
            ×
          </button>
        </p>
      )}
      {deletingFolder && (
        <FolderDeleteDialog
          folder={{ name: deletingFolder.name, count: deletingFolder.conversationCount }}
          onDelete={async (deleteChats) => {
            const inFolder = conversations.filter((chat) => chat.folderId === deletingFolder.id);
            await deleteChatFolder(deletingFolder.id, { deleteConversations: deleteChats });
            if (deleteChats && inFolder.some((chat) => chat.id === activeId))
              useConversationsStore.getState().setActiveConversation(null);
            if (selectedFolderId === deletingFolder.id) setSelectedFolderId(null);
            await reloadAll();
            setNotice({
              title: 'Folder deleted',
              detail: folderDeletedNote(deletingFolder.name, deletingFolder.conversationCount, deleteChats),
            });
          }}
          onClose={() => setDeletingFolder(null)}
        />
      )}
      {organizing && (
        <AutoOrganizeDialog
          conversations={conversations}
          folders={folders}
          onDone={() => void reloadAll()}
          onClose={() => setOrganizing(false)}
        />
      )}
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
