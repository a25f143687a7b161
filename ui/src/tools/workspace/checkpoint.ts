// Snapshot of a file before a tool changes it, so the turn's changes can be undone.
import { invoke } from '../../lib/backend';
import type { ToolExecutionContext } from '../types';

export type Checkpointer = (
  context: ToolExecutionContext,
  hostPath: string,
  workspaceRoot: string,
) => Promise<void>;

/**
 * Checkpoints `hostPath` under the call's conversation and turn, when it has both; a failure is
 * only logged.
 */
export const checkpointBeforeChange: Checkpointer = async (context, hostPath, workspaceRoot) => {
  const { conversationId, turnId } = context;
  if (!conversationId || !turnId) return;
  try {
    await invoke('checkpoint_turn_files', {
      conversationId,
      turnId,
      paths: [hostPath],
      workspaceRoot,
    });
  } catch (error) {
    console.error('[checkpoint] failed to snapshot file before write', error);
  }
};
