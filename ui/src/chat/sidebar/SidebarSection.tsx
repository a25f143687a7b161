// A collapsible section of the sidebar, which may take dropped chats.
import { type ReactNode, useState } from 'react';
import { CHAT_DRAG_TYPE } from './ChatRow';

export function SidebarSection({
  label,
  collapsed,
  onToggle,
  onDoubleClick,
  onDropChat,
  heading,
  actions,
  flash = false,
  children,
}: {
  label: string;
  collapsed: boolean;
  onToggle(): void;
  onDoubleClick?: () => void;
  onDropChat?: (conversationId: string) => void;
  /** Shown in place of the label's toggle, e.g. while the label is edited. */
  heading?: ReactNode;
  actions?: ReactNode;
  /** Draws the eye to the section for a moment. */
  flash?: boolean;
  children: ReactNode;
}) {
  const [over, setOver] = useState(false);
  const accepts = (types: readonly string[]) => onDropChat !== undefined && types.includes(CHAT_DRAG_TYPE);
  return (
    <section
      className="chat-sidebar__section"
      aria-label={label}
      data-drop-target={over || undefined}
      data-flash={flash || undefined}
      onDragOver={(event) => {
        if (!accepts(event.dataTransfer.types)) return;
        event.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(event) => {
        setOver(false);
        const id = event.dataTransfer.getData(CHAT_DRAG_TYPE);
        if (!id || !onDropChat) return;
        event.preventDefault();
        onDropChat(id);
      }}
    >
      <h2 className="chat-sidebar__heading">
        {heading ?? (
          <button type="button" aria-expanded={!collapsed} onClick={onToggle} onDoubleClick={onDoubleClick}>
            {label}
          </button>
        )}
        {actions}
      </h2>
      {!collapsed && children}
    </section>
  );
}
