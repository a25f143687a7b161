// Mounting a pack on an owner or taking it off, from a screen or a tool, and choosing the whole
// set a conversation carries: a conversation whose mounts changed has its working brief reconciled
// again with what it now carries.
import type { MemoryOwnerType } from './attached-packs';
import { attachPackToOwner, detachPackFromOwner, listMemoryBankMounts, type MemoryMount } from './memory-mounts';
import { forceEnqueueConversationReconcile } from './turn-hook';

export type MountChange = 'attach' | 'detach';

/** Applies the change and answers the owner's mounts after it. */
export async function changePackMount(
  change: MountChange,
  ownerType: MemoryOwnerType,
  ownerId: string,
  packId: string,
): Promise<MemoryMount[]> {
  const mounts = await (change === 'attach' ? attachPackToOwner : detachPackFromOwner)(ownerType, ownerId, packId);
  if (ownerType === 'conversation') {
    await forceEnqueueConversationReconcile(ownerId.trim(), change === 'attach' ? 'memory-attach' : 'memory-detach');
  }
  return mounts;
}

/**
 * Makes the conversation carry exactly the chosen packs: mounts the new ones, unmounts the dropped
 * ones, then reconciles its brief once. Answers the conversation's mounts after the change.
 */
export async function changeConversationPackSelection(
  conversationId: string,
  chosenPackIds: readonly string[],
): Promise<MemoryMount[]> {
  const id = conversationId.trim();
  const mounted = new Set((await listMemoryBankMounts({ ownerType: 'conversation', ownerId: id })).map((mount) => mount.pack_id));
  const chosen = new Set(chosenPackIds);
  for (const packId of chosen) if (!mounted.has(packId)) await attachPackToOwner('conversation', id, packId);
  for (const packId of mounted) if (!chosen.has(packId)) await detachPackFromOwner('conversation', id, packId);
  await forceEnqueueConversationReconcile(id, 'memory-selection-updated');
  return listMemoryBankMounts({ ownerType: 'conversation', ownerId: id });
}
