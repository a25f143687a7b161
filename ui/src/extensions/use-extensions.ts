// The installed records, read again whenever the registry changes.
import { useEffect, useState } from 'react';
import type { ExtensionRecord } from '../extension-records/records';
import { EXTENSIONS_CHANGED_EVENT, listExtensions } from '../extension-records/registry-store';

export function useExtensions(): ExtensionRecord[] | null {
  const [records, setRecords] = useState<ExtensionRecord[] | null>(null);
  useEffect(() => {
    let live = true;
    const load = () => {
      listExtensions()
        .then((list) => live && setRecords(list))
        .catch((error: unknown) => console.error('[extensions] failed to read the registry', error));
    };
    load();
    window.addEventListener(EXTENSIONS_CHANGED_EVENT, load);
    return () => {
      live = false;
      window.removeEventListener(EXTENSIONS_CHANGED_EVENT, load);
    };
  }, []);
  return records;
}
