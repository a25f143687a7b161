// The order in which a chat is deleted, and what a failing step leaves.
import { describe, expect, it } from 'vitest';
import { chatDeletion, type ChatDeletionDeps } from '../../src/data/delete-chat';

function recorded(failing?: keyof ChatDeletionDeps) {
  const steps: string[] = [];
  const step = (name: keyof ChatDeletionDeps) => async () => {
    steps.push(name);
    if (name === failing) throw `${name} failed`;
  };
  const deps: ChatDeletionDeps = {
    holdDrain(conversationId) {
      steps.push(`holdDrain ${conversationId}`);
      return () => void steps.push('release');
    },
    stopTurn: step('stopTurn'),
    clearQueue: step('clearQueue'),
    removeConversation: step('removeConversation'),
  };
  return { steps, deleteChat: chatDeletion(deps) };
}

describe('deleting a chat', () => {
  it('holds its queue, stops its turn, clears its queue and then removes it', async () => {
    const { steps, deleteChat } = recorded();
    await deleteChat('c1', { deleteManagedChatWorkspace: true });
    expect(steps).toEqual([
      'holdDrain c1',
      'stopTurn',
      'clearQueue',
      'removeConversation',
      'release',
    ]);
  });

  it.each([
    ['stopTurn', ['holdDrain c1', 'stopTurn', 'release']],
    ['clearQueue', ['holdDrain c1', 'stopTurn', 'clearQueue', 'release']],
    [
      'removeConversation',
      ['holdDrain c1', 'stopTurn', 'clearQueue', 'removeConversation', 'release'],
    ],
  ] as const)('stops at a failing %s and releases the queue', async (failing, expected) => {
    const { steps, deleteChat } = recorded(failing);
    await expect(deleteChat('c1', {})).rejects.toBe(`${failing} failed`);
    expect(steps).toEqual(expected);
  });
});
