// The composer's toolbox: one button that lists the extensions' toolbox items; absent without items.
import { useRef, useState } from 'react';
import { useDismiss } from '../lib/use-dismiss';
import { ItemButton, useItemActivation } from './ExtensionItems';
import { useUiItems } from './use-ui-items';

export function ToolboxMenu() {
  const items = useUiItems('toolbox');
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLSpanElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const { running, activate } = useItemActivation();
  useDismiss(open, root, (reason) => {
    setOpen(false);
    if (reason === 'escape') toggle.current?.focus();
  });
  if (items.length === 0) return null;
  return (
    <span ref={root} className="toolbox">
      <button ref={toggle} type="button" className="toolbox__toggle" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        Toolbox
      </button>
      {open && (
        <span role="menu" className="toolbox__menu" aria-label="Toolbox">
          {items.map((item) => (
            <ItemButton
              key={item.id}
              item={item}
              role="menuitem"
              busy={running.has(item.id)}
              onActivate={(picked) => {
                setOpen(false);
                activate(picked);
              }}
            />
          ))}
        </span>
      )}
    </span>
  );
}
