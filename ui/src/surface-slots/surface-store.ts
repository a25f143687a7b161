// The window's surface slots: one drawer, one overlay shared by dialogs and popups, one full view.
// Each holds the request, the opener's runtime key and the answer its opener waits for.
import { create } from 'zustand';
import { readContentBlocks } from './read-blocks';
import { DISMISSED, type SurfaceKind, type SurfaceRequest, type SurfaceResult } from './surface-request';

export type SlotName = 'drawer' | 'overlay' | 'fullView';

export interface OpenSurface {
  /** Counts openings, so that a new occupant of a slot starts with fresh state. */
  opening: number;
  kind: SurfaceKind;
  request: SurfaceRequest;
  runtimeKey: string;
  settle(result: SurfaceResult): void;
}

type Slots = Record<SlotName, OpenSurface | null>;

export const slotOf = (kind: SurfaceKind): SlotName => (kind === 'dialog' || kind === 'popup' ? 'overlay' : kind);

export const useSurfaceStore = create<{ slots: Slots }>(() => ({
  slots: { drawer: null, overlay: null, fullView: null },
}));

function setSlot(slot: SlotName, surface: OpenSurface | null): void {
  useSurfaceStore.setState((state) => ({ slots: { ...state.slots, [slot]: surface } }));
}

let openings = 0;

/** Opens a surface in its slot; the earlier occupant's opener gets {dismissed: true}. */
export function openUi(kind: SurfaceKind, request: SurfaceRequest, runtimeKey: string): Promise<SurfaceResult> {
  return new Promise((resolve) => {
    const slot = slotOf(kind);
    const earlier = useSurfaceStore.getState().slots[slot];
    let settled = false;
    const surface: OpenSurface = {
      opening: ++openings,
      kind,
      request,
      runtimeKey,
      settle(result) {
        if (settled) return;
        settled = true;
        // An update replaces the slot's object but keeps this function.
        if (useSurfaceStore.getState().slots[slot]?.settle === surface.settle) setSlot(slot, null);
        resolve(result);
      },
    };
    setSlot(slot, surface);
    earlier?.settle({ ...DISMISSED });
  });
}

function matching(kind: SurfaceKind, id: string, extensionId?: string): OpenSurface | null {
  const surface = useSurfaceStore.getState().slots[slotOf(kind)];
  if (!surface || surface.kind !== kind || surface.request.id !== id) return null;
  return extensionId && surface.request.extensionId !== extensionId ? null : surface;
}

const UPDATABLE = ['title', 'body', 'content', 'width', 'context', 'closeLabel', 'hideFooter', 'actions'] as const;

export function updateUi(kind: SurfaceKind, update: Record<string, unknown>, extensionId?: string) {
  const id = typeof update.id === 'string' ? update.id : '';
  const surface = matching(kind, id, extensionId);
  if (!surface) return { updated: false, kind, id };
  const request = { ...surface.request } as Record<string, unknown>;
  for (const key of UPDATABLE) {
    if (!(key in update)) continue;
    if (update[key] === null) delete request[key];
    else request[key] = key === 'content' ? readContentBlocks(update[key]) : update[key];
  }
  setSlot(slotOf(kind), { ...surface, request: request as unknown as SurfaceRequest });
  return { updated: true, kind, id };
}

/** The view's preparation is done: its placeholder gives way to the view. */
export function endLoading(kind: SurfaceKind, id: string, extensionId: string): void {
  const surface = matching(kind, id, extensionId);
  if (!surface?.request.loading) return;
  const { loading: _done, ...request } = surface.request;
  setSlot(slotOf(kind), { ...surface, request });
}

export function closeUi(kind: SurfaceKind, close: { id: string; extensionId?: string; result?: SurfaceResult }) {
  const surface = matching(kind, close.id, close.extensionId);
  if (!surface) return { closed: false, kind, id: close.id };
  setSlot(slotOf(kind), null);
  surface.settle(close.result ?? { ...DISMISSED });
  return { closed: true, kind, id: close.id };
}

/** Navigating elsewhere dismisses every open surface. */
export function dismissOpenSurfaces(): void {
  for (const surface of Object.values(useSurfaceStore.getState().slots)) surface?.settle({ ...DISMISSED });
  useSurfaceStore.setState({ slots: { drawer: null, overlay: null, fullView: null } });
}

/** Closes the surfaces of extensions that stopped being active or whose runtime key changed. */
export function setAvailableExtensions(active: ReadonlyMap<string, string>): void {
  for (const surface of Object.values(useSurfaceStore.getState().slots)) {
    if (surface && active.get(surface.request.extensionId) !== surface.runtimeKey) {
      surface.settle({ dismissed: true, reason: 'extension_unavailable' });
    }
  }
}
