// The buttons of the items extensions place in one of the window's places.
import { useState } from 'react';
import { activateWindowUiItem } from '../extensions/contributions/window-contributions';
import { itemText, loadsViewFirst, type UiSurface } from '../extensions/contributions/ui-items';
import { useUiItems } from './use-ui-items';

export function ExtensionItems({ surface }: { surface: UiSurface }) {
  const items = useUiItems(surface);
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());
  if (items.length === 0) return null;
  const activate = (id: string, run: () => Promise<void>) => {
    if (running.has(id)) return;
    setRunning((current) => new Set(current).add(id));
    void run().finally(() =>
      setRunning((current) => {
        const next = new Set(current);
        next.delete(id);
        return next;
      }),
    );
  };
  return (
    <span className={`extension-items extension-items--${surface}`}>
      {items.map((item) => (
        <button
          key={item.id}
          type="button"
          className="extension-item"
          data-item-id={item.id}
          title={item.disabled ? (item.disabledReason ?? item.tooltip) : (item.tooltip ?? item.description)}
          disabled={item.disabled}
          aria-busy={running.has(item.id)}
          onClick={() => (running.has(item.id) && loadsViewFirst(item) ? void activateWindowUiItem(item) : activate(item.id, () => activateWindowUiItem(item)))}
        >
          {itemText(item)}
          {item.badge ? <span className="extension-item__badge">{item.badge}</span> : null}
        </button>
      ))}
    </span>
  );
}
