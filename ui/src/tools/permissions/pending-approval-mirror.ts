// Mirrors waiting approvals to the backend so outside MCP clients can answer them. The window
// answers on its own whatever the backend says.
import { invoke } from '../../lib/backend';

export const UPSERT_PENDING_APPROVAL = 'mcp_upsert_pending_approval';
export const REMOVE_PENDING_APPROVAL = 'mcp_remove_pending_approval';

export interface PendingApprovalRecord {
  id: string;
  source: 'conversation' | 'bot';
  sessionId: string | null;
  botId: string | null;
  senderId: string | null;
  senderName: string | null;
  channelId: string | null;
  chatId: string | null;
  code: string | null;
  toolName: string;
  title: string;
  description: string;
  detail: string | null;
  allowLabel: string;
  rememberLabel: string;
  denyLabel: string;
  /** Milliseconds since the epoch. */
  createdAt: number;
  expiresAt: number | null;
}

export class PendingApprovalMirror {
  /** Stores the record; failures are ignored. */
  async upsert(request: PendingApprovalRecord): Promise<void> {
    try {
      await invoke(UPSERT_PENDING_APPROVAL, { request });
    } catch {
      // The request still waits in the window.
    }
  }

  /** Drops the record; failures are ignored. */
  async remove(requestId: string): Promise<void> {
    try {
      await invoke(REMOVE_PENDING_APPROVAL, { requestId });
    } catch {
      // Nothing waits on it any more.
    }
  }
}

declare module '../../lib/commands' {
  interface BackendCommands {
    mcp_upsert_pending_approval: { args: { request: PendingApprovalRecord }; result: void };
    mcp_remove_pending_approval: { args: { requestId: string }; result: void };
  }
}
