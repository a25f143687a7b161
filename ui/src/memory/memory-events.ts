// Sent on the window when packs or their mounts changed outside a screen's own action, so the
// Memory Bank and the memory drawer read them again.
export const MEMORY_PACKS_CHANGED_EVENT = 'vesk:memory-packs-changed';

export function announceMemoryPacksChanged(): void {
  window.dispatchEvent(new CustomEvent(MEMORY_PACKS_CHANGED_EVENT));
}
