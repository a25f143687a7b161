// Where the chat approvals waiting for an answer are kept across restarts.
import type { PendingBotApproval } from './registry';

export interface KeptApproval {
  request: PendingBotApproval;
  /** The chat prompt whose turn waits on the answer. */
  prompt: string;
}

export interface KeptApprovalStore {
  keep(kept: KeptApproval): Promise<void>;
  forget(requestId: string): Promise<void>;
  /** Every kept approval that still reads as one. */
  list(): Promise<KeptApproval[]>;
}
