// The rows of a long list that its scroll box shows, so the list renders only those.
import { useCallback, useEffect, useState, type RefObject } from 'react';

export const TASK_ROW_HEIGHT = 56;
/** Rows rendered above and below the visible ones, and the view a box without layout gets. */
const OVERSCAN = 10;
const FALLBACK_VIEW = 600;

export interface RowWindow {
  start: number;
  end: number;
}

/** The rows from `scrollTop` through the box's height, with a margin on both sides. */
export function rowWindow(count: number, scrollTop: number, viewHeight: number, rowHeight = TASK_ROW_HEIGHT): RowWindow {
  const view = viewHeight > 0 ? viewHeight : FALLBACK_VIEW;
  const start = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN);
  const end = Math.min(count, Math.ceil((scrollTop + view) / rowHeight) + OVERSCAN);
  return { start, end: Math.max(start, end) };
}

/** Follows the scroll box `ref` and answers which of `count` rows to render. */
export function useVisibleRows(ref: RefObject<HTMLElement | null>, count: number): RowWindow {
  const [view, setView] = useState({ scrollTop: 0, height: 0 });
  const measure = useCallback(() => {
    const box = ref.current;
    if (box) setView({ scrollTop: box.scrollTop, height: box.clientHeight });
  }, [ref]);
  useEffect(() => {
    const box = ref.current;
    if (!box) return;
    measure();
    box.addEventListener('scroll', measure, { passive: true });
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => {
      box.removeEventListener('scroll', measure);
      observer.disconnect();
    };
  }, [ref, measure]);
  return rowWindow(count, view.scrollTop, view.height);
}
