// The extension items before or after one message: cards for items that say more than their name,
// buttons for the others, in their order.
import { memo, useMemo } from 'react';
import { itemText, type UiItem } from '../extensions';
import { ItemButton, itemHint, useItemActivation } from './ExtensionItems';
import { isCardItem, type MessageRole, messageItems, type MessageItems } from './message-items';
import { factsReadBy, usePlaceItems, useWindowFacts } from './use-ui-items';

/** The items around each message as the window is now. */
export function useMessageItems(): (role: MessageRole) => MessageItems {
  const items = usePlaceItems('messageInline');
  // Each message's own role stands in for the newest one's.
  const reads = useMemo(() => new Set([...factsReadBy(items)].filter((fact) => fact !== 'messageRole')), [items]);
  const facts = useWindowFacts(reads);
  const factsKey = JSON.stringify(facts);
  // The facts are a new object each render; they count as changed only when a value does.
  return useMemo(() => messageItems(items, facts), [items, factsKey]);
}

function ItemCard({ item, busy, onActivate }: { item: UiItem; busy: boolean; onActivate(item: UiItem): void }) {
  return (
    <div className={`extension-card extension-card--${item.tone ?? 'default'}`} data-card-id={item.id} data-size={item.size}>
      <p className="extension-card__title">
        {itemText(item)}
        {item.badge ? <span className="extension-item__badge">{item.badge}</span> : null}
      </p>
      {item.summary && <p className="extension-card__summary">{item.summary}</p>}
      {item.detail && <p className="extension-card__detail muted">{item.detail}</p>}
      <button type="button" data-item-id={item.id} title={itemHint(item)} disabled={item.disabled} aria-busy={busy} onClick={() => onActivate(item)}>
        {item.actionLabel ?? itemText(item)}
      </button>
    </div>
  );
}

export const MessageItemRow = memo(function MessageItemRow({
  items,
  placement,
  conversationId,
  messageId,
  messageRole,
}: {
  items: readonly UiItem[];
  placement: 'before' | 'after';
  conversationId: string;
  messageId: string;
  messageRole: MessageRole;
}) {
  const { running, activate } = useItemActivation({ conversationId, messageId, messageRole });
  if (items.length === 0) return null;
  return (
    <div className={`message-items message-items--${placement}`} data-for-message={messageId} data-role={messageRole}>
      {items.map((item) =>
        isCardItem(item) ? (
          <ItemCard key={item.id} item={item} busy={running.has(item.id)} onActivate={activate} />
        ) : (
          <ItemButton key={item.id} item={item} busy={running.has(item.id)} onActivate={activate} />
        ),
      )}
    </div>
  );
});
