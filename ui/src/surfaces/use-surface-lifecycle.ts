// Surfaces end with the screen they opened on and with their extension: navigating dismisses
// them, and an extension that stops being active or changes its runtime closes its own.
import { useEffect, useRef } from 'react';
import { isActive, runtimeKey } from '../extension-records/records';
import { EXTENSIONS_CHANGED_EVENT, listExtensions } from '../extension-records/registry-store';
import { dismissOpenSurfaces, setAvailableExtensions } from '../surface-slots/surface-store';

export function useSurfaceLifecycle(screen: string): void {
  const shown = useRef(screen);
  useEffect(() => {
    if (shown.current !== screen) dismissOpenSurfaces();
    shown.current = screen;
  }, [screen]);

  useEffect(() => {
    const check = () =>
      void listExtensions()
        .then((records) =>
          setAvailableExtensions(
            new Map(records.filter(isActive).map((record) => [record.id, runtimeKey(record)])),
          ),
        )
        .catch(() => undefined);
    window.addEventListener(EXTENSIONS_CHANGED_EVENT, check);
    return () => window.removeEventListener(EXTENSIONS_CHANGED_EVENT, check);
  }, []);
}
