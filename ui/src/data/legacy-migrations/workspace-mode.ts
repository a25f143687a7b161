// Entry 65: an agent's workspace is "managed" when it is the folder the app made for it.
import type { SqlRunner } from '../sql-session';

// The folders the app keeps agent workspaces under: its name, the development build's name and
// its reverse-domain identifier.
const appFolderNames = ['vesktarn', 'vesktarn.dev', 'com.vesk.tarn'];

/**
 * True for a missing or blank workspace and for ".../<app folder>/workspaces/<agent id>",
 * compared without case.
 */
export function isManagedAgentWorkspace(workspacePath: string | null, botId: string): boolean {
  const path = (workspacePath ?? '').trim().replace(/\\/g, '/');
  if (path === '') return true;
  const parts = path.split('/').filter((part) => part !== '');
  if (parts.length < 3) return false;
  const [folder = '', workspaces = '', agent = ''] = parts
    .slice(-3)
    .map((part) => part.toLowerCase());
  return (
    appFolderNames.includes(folder) && workspaces === 'workspaces' && agent === botId.toLowerCase()
  );
}

export async function classifyAgentWorkspaces(db: SqlRunner): Promise<void> {
  await db.execute(
    "ALTER TABLE bots ADD COLUMN workspace_mode TEXT NOT NULL DEFAULT 'managed' CHECK (workspace_mode IN ('managed', 'custom'))",
  );
  const bots = await db.select<{ id: string; workspace_path: string | null }>(
    'SELECT id, workspace_path FROM bots',
  );
  for (const bot of bots) {
    if (!isManagedAgentWorkspace(bot.workspace_path, bot.id)) {
      await db.execute("UPDATE bots SET workspace_mode = 'custom' WHERE id = $1", [bot.id]);
    }
  }
}
