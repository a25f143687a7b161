// Which extension items stand around a message: before or after it, shown by their `when` with that
// message as the active one, drawn as cards or as buttons.
import { factsRead, type UiItem, type WhenFacts } from '../extensions';
import { visibleItems } from './use-ui-items';

export type MessageRole = NonNullable<WhenFacts['messageRole']>;

export interface MessageItems {
  before: readonly UiItem[];
  after: readonly UiItem[];
}

const NONE: readonly UiItem[] = [];

export const standsBefore = (item: UiItem): boolean => item.placement === 'message.before';

/** An item that says more than its name is drawn as a card. */
export const isCardItem = (item: UiItem): boolean => item.summary !== undefined || item.detail !== undefined || item.actionLabel !== undefined;

const readsOnlyRole = (items: readonly UiItem[]) => items.every((item) => [...factsRead(item.when)].every((fact) => fact === 'messageRole'));

/** The shown items of one placement for a message of `role`; reused per role while only the role is read. */
function placementLists(items: readonly UiItem[], facts: WhenFacts): (role: MessageRole) => readonly UiItem[] {
  if (items.length === 0) return () => NONE;
  const shownFor = (role: MessageRole) => visibleItems(items, { ...facts, messageRole: role });
  if (!readsOnlyRole(items)) return shownFor;
  const byRole = new Map<MessageRole, readonly UiItem[]>();
  return (role) => {
    let shown = byRole.get(role);
    if (!shown) {
      shown = shownFor(role);
      byRole.set(role, shown);
    }
    return shown;
  };
}

/** The items around each message, given the window's facts. */
export function messageItems(items: readonly UiItem[], facts: WhenFacts): (role: MessageRole) => MessageItems {
  const before = placementLists(items.filter(standsBefore), facts);
  const after = placementLists(
    items.filter((item) => !standsBefore(item)),
    facts,
  );
  return (role) => ({ before: before(role), after: after(role) });
}
