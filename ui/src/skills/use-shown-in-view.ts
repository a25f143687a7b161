// A panel that opens away from the button that opened it (below a long list, or above the
// sources) is brought into view each time it shows something new.
import { useEffect, useRef } from 'react';

export function useShownInView<T extends HTMLElement>(shown: unknown) {
  const panel = useRef<T>(null);
  useEffect(() => panel.current?.scrollIntoView?.({ block: 'nearest' }), [shown]);
  return panel;
}
