// The trigger providers of the installed extensions, kept current for a screen.
import { useEffect, useState } from 'react';
import { EXTENSIONS_CHANGED_EVENT, listExtensions } from '../extension-records/registry-store';
import { listExtensionTriggerProviders, subscribeExtensionTriggerProviders, type TriggerProvider } from './providers';

export function useTriggerProviders(): TriggerProvider[] {
  const [providers, setProviders] = useState<TriggerProvider[]>([]);
  useEffect(() => {
    let live = true;
    const load = () =>
      void listExtensions()
        .then((records) => live && setProviders(listExtensionTriggerProviders(records)))
        .catch(() => undefined);
    load();
    const unsubscribe = subscribeExtensionTriggerProviders(load);
    window.addEventListener(EXTENSIONS_CHANGED_EVENT, load);
    return () => {
      live = false;
      unsubscribe();
      window.removeEventListener(EXTENSIONS_CHANGED_EVENT, load);
    };
  }, []);
  return providers;
}
