// The Davir items extensions contribute, with their own dismiss and snooze; a snoozed item
// shows again when its snooze ends.
import { useCallback, useEffect, useState } from 'react';
import {
  contributedExtensionItems,
  dismissExtensionItem,
  nextReshowDelay,
  snoozeExtensionItem,
  visibleExtensionItems,
} from './extension-items';

export function ExtensionItemList() {
  const read = useCallback(() => visibleExtensionItems(contributedExtensionItems(), new Date()), []);
  const [items, setItems] = useState(read);
  useEffect(() => {
    const delay = nextReshowDelay(new Date());
    if (delay === null) return;
    const timer = setTimeout(() => setItems(read()), delay);
    return () => clearTimeout(timer);
  }, [items, read]);
  if (!items.length) return null;
  const hide = (hideItem: (id: string, now: Date) => void, id: string) => {
    hideItem(id, new Date());
    setItems(read());
  };
  return (
    <ul className="davir__extension-items" aria-label="From extensions">
      {items.map((item) => (
        <li key={item.id} className="davir-card">
          <strong className="davir-card__title">{item.title}</strong>
          {item.body && <span className="davir-card__body">{item.body}</span>}
          <span className="davir-card__actions">
            <button type="button" onClick={() => hide(snoozeExtensionItem, item.id)}>
              Snooze
            </button>
            <button type="button" onClick={() => hide(dismissExtensionItem, item.id)}>
              Dismiss
            </button>
          </span>
        </li>
      ))}
    </ul>
  );
}
