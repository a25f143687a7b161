// Mirrors waiting approvals to the backend so outside MCP clients can answer them. Older backends
// lack the commands; then the window alone answers and nothing is mirrored.
import { invoke } from '../../lib/backend';
import { isMissingCommandError } from '../backend-commands';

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
  private missing = false;

  /** False once the backend said it has no pending-approval commands. */
  get available(): boolean {
    return !this.missing;
  }

  /** Stores the record; failures are ignored. */
  async upsert(request: PendingApprovalRecord): Promise<void> {
    if (this.missing) return;
    try {
      await invoke(UPSERT_PENDING_APPROVAL, { request });
    } catch (error) {
      if (isMissingCommandError(error, UPSERT_PENDING_APPROVAL)) this.missing = true;
    }
  }

  /** Drops the record; failures are ignored. */
  async remove(requestId: string): Promise<void> {
    if (this.missing) return;
    try {
      await invoke(REMOVE_PENDING_APPROVAL, { requestId });
    } catch (error) {
      if (isMissingCommandError(error, REMOVE_PENDING_APPROVAL)) this.missing = true;
    }
  }
}
