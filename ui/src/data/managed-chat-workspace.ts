// The folders the backend makes for chats without a workspace of their own.

/** A path ending in `workspaces`, `chats` and one folder name. */
export function isManagedChatWorkspace(path: string): boolean {
  const components = path.trim().split(/[\\/]+/).filter(Boolean);
  const [workspaces, chats, folder] = components.slice(-3);
  return (
    workspaces === 'workspaces' &&
    chats === 'chats' &&
    folder !== undefined &&
    folder !== '.' &&
    folder !== '..'
  );
}
