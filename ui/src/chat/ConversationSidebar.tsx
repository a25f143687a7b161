// The sidebar: "New chat", the search over titles and the chat history, "Recents & Pinned", the
// folders and "Unfiled", with drag and drop into folders, pinning, renaming, export and deleting.
import { useEffect, useMemo, useRef, useState } from 'react';
import { chatRuntime } from '../agent';
import { openBotLocalChat } from '../agents';
import {
  createChatFolder,
  deleteChatFolder,
  type ListedChatFolder,
  updateChatFolder,
} from '../data/chat-folders';
import {
  type Conversation,
  setConversationPinned,
  updateConversation,
} from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import { useSettingsStore } from '../data/settings-store';
import { errorMessage } from '../lib/backend';
import { AutoOrganizeDialog } from './auto-organize/AutoOrganizeDialog';
import { DeleteChatDialog } from './DeleteChatDialog';
import { ChatList } from './sidebar/ChatList';
import type { ChatRowActions } from './sidebar/ChatRow';
import { folderShown, PINNED_FLASH_MS, sectionShown, sidebarSections } from './sidebar/chat-sections';
import { dateGroupOf } from './sidebar/date-groups';
import { exportConversation } from './sidebar/export-chat';
import { folderDeletedNote } from './sidebar/folder-deletion';
import { FolderDeleteDialog } from './sidebar/FolderDeleteDialog';
import { InlineRename } from './sidebar/InlineRename';
import { FolderMemoryDialog } from './sidebar/FolderMemoryDialog';
import { type FolderActions, FolderRow } from './sidebar/FolderRow';
import { focusMessageField, freshForFolder, movesIntoFolder } from './sidebar/fresh-chat';
import { SearchResults } from './sidebar/SearchResults';
import { SidebarSection } from './sidebar/SidebarSection';
import { useChatFolders } from './sidebar/use-chat-folders';
import { useCollapsedSections } from './sidebar/use-collapsed-sections';
import { useOpenDateGroups } from './sidebar/use-open-date-groups';
import { useSidebarSearch } from './sidebar/use-sidebar-search';

const UNFILED_LIST = 'unfiled';

export function ConversationSidebar() {
  const conversations = useConversationsStore((state) => state.conversations);
  const activeId = useConversationsStore((state) => state.activeConversationId);
  const loadConversations = useConversationsStore((state) => state.loadConversations);
  const grouped = useSettingsStore((state) => state.flags.sidebar_group_chats_by_date);
  const { folders, reload: reloadFolders } = useChatFolders();
  const selectedFolderId = useConversationsStore((state) => state.selectedFolderId);
  const setSelectedFolderId = useConversationsStore((state) => state.selectFolder);
  const [openFolders, setOpenFolders] = useState<ReadonlySet<string>>(new Set());
  const [newFolderOpen, setNewFolderOpen] = useState(false);
  const [notice, setNotice] = useState<{ title: string; detail: string } | null>(null);
  const [organizing, setOrganizing] = useState(false);
  const [deletingFolder, setDeletingFolder] = useState<ListedChatFolder | null>(null);
  const [memoryFolder, setMemoryFolder] = useState<ListedChatFolder | null>(null);
  // Kept while the dialog is open, so that a failure can still be shown once the row is gone.
  const [deleting, setDeleting] = useState<Conversation | null>(null);
  const [pinnedFlash, setPinnedFlash] = useState(false);
  const flashTimer = useRef<ReturnType<typeof setTimeout>>();
  const dateGroups = useOpenDateGroups();
  const searchField = useRef<HTMLInputElement>(null);
  const runtime = chatRuntime();
  const active = conversations.find((chat) => chat.id === activeId) ?? null;
  const scope = useMemo(
    () => ({ folderId: selectedFolderId, workspacePath: active?.workspacePath ?? null }),
    [selectedFolderId, active?.workspacePath],
  );
  const search = useSidebarSearch(scope);
  const { isCollapsed, toggle } = useCollapsedSections(search.query);
  const sections = sidebarSections(conversations, search.query);
  const searching = search.query !== '';
  const scoped = searching && (search.mode === 'folder' || search.mode === 'workspace');
  const shownFolders = folders.filter((folder) =>
    folderShown(folder.name, sections.byFolder.get(folder.id)?.length ?? 0, search.query),
  );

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
  useEffect(() => () => clearTimeout(flashTimer.current), []);

  const report = (what: string) => (error: unknown) =>
    console.error(`[sidebar] failed to ${what}`, error);
  const reloadAll = () => Promise.all([loadConversations(), reloadFolders()]);
  const openFolder = (folderId: string) => setOpenFolders((current) => new Set(current).add(folderId));
  const moveChat = async (conversationId: string, folderId: string | null) => {
    const chat = conversations.find((candidate) => candidate.id === conversationId);
    if (!chat || chat.folderId === folderId) return;
    await updateConversation(conversationId, { folderId });
    await reloadAll();
    if (grouped) dateGroups.open(folderId ?? UNFILED_LIST, dateGroupOf(chat, new Date()));
    if (folderId) {
      setSelectedFolderId(folderId);
      openFolder(folderId);
    }
  };
  // Selecting or creating a folder takes an untouched active chat along.
  const selectFolder = (folderId: string) => {
    setSelectedFolderId(folderId);
    if (active && movesIntoFolder(active, folderId))
      void moveChat(active.id, folderId).catch(report('move a chat'));
  };
  const startChat = (folderId: string | null) =>
    runtime
      .newConversation({ folderId })
      .then(focusMessageField)
      .catch(report('start a chat'));
  const flashPinned = () => {
    setPinnedFlash(true);
    clearTimeout(flashTimer.current);
    flashTimer.current = setTimeout(() => setPinnedFlash(false), PINNED_FLASH_MS);
  };

  const actions: ChatRowActions = {
    open: (id) => void runtime.openConversation(id),
    rename: (chat, title) =>
      void updateConversation(chat.id, { title })
        .then(loadConversations)
        .catch(report('rename a chat')),
    togglePin: (chat) => {
      const pinning = chat.pinnedAt === null;
      void setConversationPinned(chat.id, pinning)
        .then(loadConversations)
        .then(() => pinning && flashPinned())
        .catch(report('pin a chat'));
    },
    exportChat: (chat) =>
      void exportConversation(chat.id, chat.title)
        .then((file) => file && setNotice({ title: 'Conversation exported', detail: file }))
        .catch((error: unknown) =>
          setNotice({
            title: 'Conversation export failed',
            detail: errorMessage(error) || 'Failed to export conversation.',
          }),
        ),
    findRelated: (chat, snippet) => {
      search.setOpen(true);
      search.setMode('similar');
      search.setText(snippet?.trim() || chat.title);
    },
    remove: setDeleting,
  };

  const folderActions: FolderActions = {
    toggle(folder) {
      selectFolder(folder.id);
      setOpenFolders((current) => {
        const next = new Set(current);
        if (!next.delete(folder.id)) next.add(folder.id);
        return next;
      });
    },
    dropChat: (folder, id) => void moveChat(id, folder.id).catch(report('move a chat')),
    startChat(folder) {
      setSelectedFolderId(folder.id);
      void startChat(folder.id);
    },
    startAgentChat(folder, botId) {
      setSelectedFolderId(folder.id);
      openBotLocalChat(botId, true, folder.id)
        .then(reloadAll)
        .then(focusMessageField)
        .catch((error: unknown) => setNotice({ title: errorMessage(error), detail: '' }));
    },
    rename: (folder, name) =>
      void updateChatFolder({ id: folder.id, name })
        .then(reloadFolders)
        .catch(report('rename a folder')),
    openMemory: setMemoryFolder,
    remove: setDeletingFolder,
  };

  const createFolder = async (name: string) => {
    const folder = await createChatFolder({ name, learningEnabled: false });
    await reloadFolders();
    selectFolder(folder.id);
  };
  const newChat = () => {
    if (active && freshForFolder(active, selectedFolderId)) focusMessageField();
    else void startChat(selectedFolderId);
  };

  return (
    <nav className="chat-sidebar" aria-label="Chats">
      <button type="button" className="chat-sidebar__new" onClick={newChat}>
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
            if (event.key !== 'Escape') return;
            event.preventDefault();
            search.clear();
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
          conversations={conversations}
          activeId={activeId}
          actions={actions}
        />
      )}
      {!scoped && (
        <>
          {sectionShown(['Recents & Pinned'], sections.recents.length, search.query) && (
            <SidebarSection
              label="Recents & Pinned"
              collapsed={isCollapsed('recents')}
              onToggle={() => toggle('recents')}
            >
              <ChatList
                list="recents"
                chats={sections.recents}
                empty="No recent chats"
                activeId={activeId}
                actions={actions}
                dateGroups={dateGroups}
                pinnedFlash={pinnedFlash}
              />
            </SidebarSection>
          )}
          {sectionShown(['Folders', 'New folder'], shownFolders.length, search.query) && (
            <SidebarSection
              label="Folders"
              collapsed={isCollapsed('folders')}
              onToggle={() => toggle('folders')}
              actions={
                <button type="button" onClick={() => setNewFolderOpen(true)}>
                  New folder
                </button>
              }
            >
              {newFolderOpen && (
                <InlineRename
                  initial=""
                  fieldName="folder-name"
                  label="Folder name"
                  placeholder="Folder name"
                  onSave={(name) => void createFolder(name).catch(report('create a folder'))}
                  onDone={() => setNewFolderOpen(false)}
                />
              )}
              {shownFolders.map((folder) => {
                const chats = sections.byFolder.get(folder.id) ?? [];
                return (
                  <FolderRow
                    key={folder.id}
                    folder={folder}
                    count={chats.length}
                    open={openFolders.has(folder.id)}
                    selected={folder.id === selectedFolderId}
                    actions={folderActions}
                  >
                    <ChatList
                      list={folder.id}
                      chats={chats}
                      empty="No chats in this folder"
                      activeId={activeId}
                      actions={actions}
                      dateGroups={dateGroups}
                      pinnedFlash={pinnedFlash}
                      inFolder
                    />
                  </FolderRow>
                );
              })}
            </SidebarSection>
          )}
          {sectionShown(['Unfiled'], sections.unfiled.length, search.query) && (
            <SidebarSection
              label="Unfiled"
              collapsed={isCollapsed('unfiled')}
              onToggle={() => toggle('unfiled')}
              onDropChat={(id) => void moveChat(id, null).catch(report('move a chat'))}
              actions={
                <button type="button" disabled={sections.unfiled.length === 0} onClick={() => setOrganizing(true)}>
                  Auto Organize...
                </button>
              }
            >
              <ChatList
                list={UNFILED_LIST}
                chats={sections.unfiled}
                empty="No unfiled chats"
                activeId={activeId}
                actions={actions}
                dateGroups={dateGroups}
                pinnedFlash={pinnedFlash}
              />
            </SidebarSection>
          )}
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
      {memoryFolder && (
        <FolderMemoryDialog
          folder={memoryFolder}
          onChanged={() => void reloadFolders().catch(report('load folders'))}
          onClose={() => setMemoryFolder(null)}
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
