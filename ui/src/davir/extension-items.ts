// Davir items that installed extensions contribute, and the user's dismiss and snooze state of
// them, kept in local storage apart from Davir's own tables.

export const EXTENSION_ACTIONS_KEY = 'vesk.extensionPulseActions.v1';
const SNOOZE_MS = 24 * 3_600_000;
const MIN_TIMER_MS = 1_000;
const MAX_TIMER_MS = 2_147_483_647;

export interface ExtensionPulseItem {
  id: string;
  updatedAt: string;
  title: string;
  body?: string;
}

interface ItemState {
  dismissedAt?: string;
  snoozedUntil?: string;
}

type States = Record<string, ItemState>;

function readStates(storage: Storage): States {
  try {
    const value: unknown = JSON.parse(storage.getItem(EXTENSION_ACTIONS_KEY) ?? '{}');
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as States) : {};
  } catch {
    return {};
  }
}

const hiddenBy = (item: ExtensionPulseItem, state: ItemState | undefined, now: Date) =>
  Boolean(
    state &&
      ((state.dismissedAt && Date.parse(item.updatedAt) <= Date.parse(state.dismissedAt)) ||
        (state.snoozedUntil && Date.parse(state.snoozedUntil) > now.getTime())),
  );

/** Whether a stored state still hides its item; others are dropped. */
function stillMatters(item: ExtensionPulseItem | undefined, state: ItemState, now: Date): boolean {
  return item !== undefined && hiddenBy(item, state, now);
}

/** The items to show now; states of items gone or no longer hiding anything are dropped. */
export function visibleExtensionItems(
  items: readonly ExtensionPulseItem[],
  now: Date,
  storage: Storage = localStorage,
): ExtensionPulseItem[] {
  const states = readStates(storage);
  const byId = new Map(items.map((item) => [item.id, item]));
  const kept: States = {};
  for (const [id, state] of Object.entries(states)) {
    if (stillMatters(byId.get(id), state, now)) kept[id] = state;
  }
  if (Object.keys(kept).length !== Object.keys(states).length) {
    storage.setItem(EXTENSION_ACTIONS_KEY, JSON.stringify(kept));
  }
  return items.filter((item) => !hiddenBy(item, kept[item.id], now));
}

export function dismissExtensionItem(id: string, now: Date, storage: Storage = localStorage): void {
  const states = readStates(storage);
  storage.setItem(EXTENSION_ACTIONS_KEY, JSON.stringify({ ...states, [id]: { ...states[id], dismissedAt: now.toISOString() } }));
}

export function snoozeExtensionItem(id: string, now: Date, storage: Storage = localStorage): void {
  const states = readStates(storage);
  const snoozedUntil = new Date(now.getTime() + SNOOZE_MS).toISOString();
  storage.setItem(EXTENSION_ACTIONS_KEY, JSON.stringify({ ...states, [id]: { ...states[id], snoozedUntil } }));
}

/** How long until the next snoozed item shows again; null when none is snoozed. */
export function nextReshowDelay(now: Date, storage: Storage = localStorage): number | null {
  const ends = Object.values(readStates(storage))
    .map((state) => (state.snoozedUntil ? Date.parse(state.snoozedUntil) - now.getTime() : Number.NaN))
    .filter((delay) => delay > 0);
  if (!ends.length) return null;
  return Math.min(MAX_TIMER_MS, Math.max(MIN_TIMER_MS, Math.min(...ends)));
}

let contributed: readonly ExtensionPulseItem[] = [];

/** Set by the extensions platform whenever the active extensions' items change. */
export function setContributedExtensionItems(items: readonly ExtensionPulseItem[]): void {
  contributed = items;
}

/** The items the active extensions contribute. */
export function contributedExtensionItems(): ExtensionPulseItem[] {
  return [...contributed];
}
