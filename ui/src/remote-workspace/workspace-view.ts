// What the remote workspace screen shows, worked out from the view's state.
import type { RemoteUpload, RemoteWorkspaceState } from './workspace-store';

/** The computer as the screen names it and reaches it. */
export interface RemoteSourceView {
  name: string;
  connection: { method: 'relay' } | { method: 'custom_url'; url: string };
}

export function headerVia(source: RemoteSourceView, isStale: boolean): string {
  const via = source.connection.method === 'relay' ? 'Vesk Relay' : source.connection.url;
  return `via ${via}${isStale ? ' · showing last known data' : ''}`;
}

/** The agent a message goes to: the open chat's, else the chosen one, else the first. */
export function agentInUse(state: Pick<RemoteWorkspaceState, 'agents' | 'conversations' | 'activeConversationId' | 'selectedAgentId'>): string | null {
  const open = state.conversations.find((chat) => chat.id === state.activeConversationId);
  if (open?.botId) return open.botId;
  if (state.selectedAgentId && state.agents.some((agent) => agent.id === state.selectedAgentId)) return state.selectedAgentId;
  return state.agents[0]?.id ?? null;
}

export function uploadChipText(upload: RemoteUpload): string {
  if (upload.status === 'sending') return `${upload.name}…`;
  return upload.status === 'failed' ? `${upload.name} — failed` : upload.name;
}

export function turnIsRunning(state: Pick<RemoteWorkspaceState, 'activeTurn'>): boolean {
  return state.activeTurn !== null && state.activeTurn.error === null;
}
