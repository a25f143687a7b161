// Closes an open popup on Escape and on a press anywhere outside it.
import { type RefObject, useEffect, useRef } from 'react';

export type DismissReason = 'escape' | 'outside';

export function useDismiss(
  open: boolean,
  root: RefObject<HTMLElement | null>,
  dismiss: (reason: DismissReason) => void,
): void {
  // The latest callback, so that a new one each render does not re-subscribe.
  const latest = useRef(dismiss);
  latest.current = dismiss;
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      latest.current('escape');
    };
    const onMouseDown = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node | null)) latest.current('outside');
    };
    document.addEventListener('keydown', onKeyDown);
    document.addEventListener('mousedown', onMouseDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      document.removeEventListener('mousedown', onMouseDown);
    };
  }, [open, root]);
}
