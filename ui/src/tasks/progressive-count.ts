// A long list shown a slice per animation frame, so no frame renders thousands of rows at once.
import { useEffect, useState } from 'react';

export const ROWS_PER_FRAME = 200;

/** How many of `items` to render now; grows by a slice each frame, restarting when they change. */
export function useProgressiveCount(items: readonly unknown[], perFrame = ROWS_PER_FRAME): number {
  const [shown, setShown] = useState({ items, count: Math.min(items.length, perFrame) });
  const current = shown.items === items ? shown : { items, count: Math.min(items.length, perFrame) };
  if (current !== shown) setShown(current);
  useEffect(() => {
    if (current.count >= items.length) return;
    const frame = requestAnimationFrame(() =>
      setShown((state) => (state.items === items ? { items, count: state.count + perFrame } : state)),
    );
    return () => cancelAnimationFrame(frame);
  }, [current.count, items, perFrame]);
  return Math.min(current.count, items.length);
}
