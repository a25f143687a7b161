// The buttons of the items extensions place in one of the window's places.
import { type ReactNode, useState } from 'react';
import {
  activateWindowUiItem,
  itemText,
  loadsViewFirst,
  type UiItem,
  type UiSurface,
} from '../extensions';
import { useUiItems } from './use-ui-items';
import './extension-items.css';

/** Runs an item's click once at a time: a second click while its command runs does nothing, but
 * opens again the view an item that loads its view first is preparing. */
export function useItemActivation(context?: Record<string, unknown>) {
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());
  const activate = (item: UiItem) => {
    if (running.has(item.id)) {
      if (loadsViewFirst(item)) void activateWindowUiItem(item, context);
      return;
    }
    setRunning((current) => new Set(current).add(item.id));
    void activateWindowUiItem(item, context).finally(() =>
      setRunning((current) => {
        const next = new Set(current);
        next.delete(item.id);
        return next;
      }),
    );
  };
  return { running, activate };
}

export const itemHint = (item: UiItem): string | undefined =>
  item.disabled ? (item.disabledReason ?? item.tooltip) : (item.tooltip ?? item.description);

/** One item's button: its name, its badge, and its tone. */
export function ItemButton({
  item,
  busy,
  onActivate,
  children,
  role,
}: {
  item: UiItem;
  busy: boolean;
  onActivate(item: UiItem): void;
  children?: ReactNode;
  role?: 'menuitem';
}) {
  return (
    <button
      type="button"
      role={role}
      className={item.tone ? `extension-item extension-item--${item.tone}` : 'extension-item'}
      data-item-id={item.id}
      title={itemHint(item)}
      disabled={item.disabled}
      aria-busy={busy}
      onClick={() => onActivate(item)}
    >
      {children ?? itemText(item)}
      {item.badge ? <span className="extension-item__badge">{item.badge}</span> : null}
    </button>
  );
}

/** The given items as a row of buttons, or nothing when there are none. */
export function ItemButtons({ items, className, context }: { items: readonly UiItem[]; className: string; context?: Record<string, unknown> }) {
  const { running, activate } = useItemActivation(context);
  if (items.length === 0) return null;
  return (
    <span className={`extension-items ${className}`}>
      {items.map((item) => (
        <ItemButton key={item.id} item={item} busy={running.has(item.id)} onActivate={activate} />
      ))}
    </span>
  );
}

export function ExtensionItems({ surface }: { surface: UiSurface }) {
  return <ItemButtons items={useUiItems(surface)} className={`extension-items--${surface}`} />;
}
