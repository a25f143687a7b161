// The folder list of the sidebar, reloaded every 15 s while it is shown.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listChatFolders, type ListedChatFolder } from '../../data/chat-folders';

const RELOAD_EVERY_MS = 15_000;

export function useChatFolders(): { folders: ListedChatFolder[]; reload(): Promise<void> } {
  const [folders, setFolders] = useState<ListedChatFolder[]>([]);
  // An older load that ends after a newer one is dropped.
  const latest = useRef(0);
  const reload = useCallback(async () => {
    const load = ++latest.current;
    const listed = await listChatFolders();
    if (load === latest.current) setFolders(listed);
  }, []);
  useEffect(() => {
    const run = () =>
      reload().catch((error: unknown) => console.error('[sidebar] failed to load folders', error));
    run();
    const timer = setInterval(run, RELOAD_EVERY_MS);
    return () => clearInterval(timer);
  }, [reload]);
  return { folders, reload };
}
