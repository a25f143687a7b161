import { useEffect, useMemo, useState } from 'react';
import type { ProviderConfig } from '../providers/provider-types';
import { providerSignature } from './model-list-cache';
import { ModelListLoader, type ModelListState } from './model-list-loader';

function nextFrame(callback: () => void): () => void {
  if (typeof requestAnimationFrame === 'function') {
    const frame = requestAnimationFrame(callback);
    return () => cancelAnimationFrame(frame);
  }
  const timer = setTimeout(callback, 16);
  return () => clearTimeout(timer);
}

/** A provider's model list for a screen: shown at once from the cache, loaded on the next frame. */
export function useProviderModels(
  provider: ProviderConfig,
): ModelListState & { refresh: () => void } {
  const key = [
    provider.id,
    providerSignature(provider),
    ...provider.customModels.map((model) => model.modelId),
  ].join('\n');
  const [shown, setShown] = useState<{ key: string; state: ModelListState } | null>(null);
  const loader = useMemo(
    () => new ModelListLoader(provider, (state) => setShown({ key, state })),
    [key],
  );

  useEffect(() => {
    const cancel = nextFrame(() => void loader.load());
    return () => {
      cancel();
      loader.dispose();
    };
  }, [loader]);

  const state = shown?.key === key ? shown.state : loader.state;
  return { ...state, refresh: () => void loader.load(true) };
}
