// Which files a finished answer changed, and putting them back from the turn's checkpoint.
import type { DisplayToolCall } from '../agent';
import { invoke } from '../lib/backend';
import { TOOL } from '../tools';

const FILE_CHANGING_TOOLS: ReadonlySet<string> = new Set([TOOL.write_file, TOOL.edit_file]);

/** The distinct paths of the answer's completed file writes and edits. */
export function changedFilePaths(calls: readonly DisplayToolCall[] | undefined): string[] {
  const paths = new Set<string>();
  for (const call of calls ?? []) {
    if (call.status !== 'completed' || !FILE_CHANGING_TOOLS.has(call.name)) continue;
    if (typeof call.input.path === 'string' && call.input.path !== '') paths.add(call.input.path);
  }
  return [...paths];
}

export function undoQuestion(count: number): string {
  return `Undo changes to ${count} ${count === 1 ? 'file' : 'files'}?`;
}

/**
 * How many files an undo of the answer would put back: 0 once it was undone, or when nothing was
 * checkpointed. The answer's id is the turn id its file tools checkpointed under.
 */
export function undoableFileCount(
  conversationId: string,
  assistantMessageId: string,
): Promise<number> {
  return invoke('turn_checkpoint_file_count', { conversationId, turnId: assistantMessageId });
}

/**
 * Puts the files back, once; the backend refuses when one of them changed after the answer, so
 * later work is never overwritten.
 */
export function restoreTurnFiles(
  conversationId: string,
  assistantMessageId: string,
): Promise<unknown> {
  return invoke('restore_turn_checkpoint', { conversationId, turnId: assistantMessageId });
}
