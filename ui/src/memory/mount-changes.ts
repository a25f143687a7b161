// Mounting a pack on an owner or taking it off, from a screen or a tool: a conversation whose
// mounts changed has its working brief reconciled again with what it now carries.
import type { MemoryOwnerType } from './attached-packs';
import { attachPackToOwner, detachPackFromOwner, type MemoryMount } from './memory-mounts';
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
