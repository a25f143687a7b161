// The menu of a sidebar row: one button that drops the row's actions below the row, as wide as
// the row, so they never reach past the sidebar. A pick, Escape or a press outside closes it.
import { useRef, useState } from 'react';
import { useDismiss } from '../../lib/use-dismiss';

export interface RowMenuItem {
  label: string;
  /** The item's accessible name, where its label alone does not say which row it acts on. */
  name?: string;
  run(): void;
}

export function RowMenu({ label, items }: { label: string; items: readonly RowMenuItem[] }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLSpanElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  useDismiss(open, root, (reason) => {
    setOpen(false);
    if (reason === 'escape') toggle.current?.focus();
  });
  return (
    <span ref={root} className="chat-sidebar__row-menu" data-open={open || undefined}>
      <button
        ref={toggle}
        type="button"
        className="chat-sidebar__menu-toggle"
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        ...
      </button>
      {open && (
        <span role="menu" className="chat-sidebar__menu">
          {/* Keyed by place: two items may read alike (agents of the same name). */}
          {items.map((item, index) => (
            <button
              key={index}
              type="button"
              role="menuitem"
              aria-label={item.name}
              onClick={() => {
                setOpen(false);
                item.run();
              }}
            >
              {item.label}
            </button>
          ))}
        </span>
      )}
    </span>
  );
}
