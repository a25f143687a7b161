// The models enabled extensions run themselves on a local runtime: the pickers leave them out of
// that runtime's providers, so each is offered only through its extension.
import { create } from 'zustand';

/** A model an enabled extension runs itself on a local runtime (a provider type). */
export interface ExtensionLocalModel {
  runtime: string;
  modelId: string;
}

export const useExtensionLocalModels = create<{ models: readonly ExtensionLocalModel[] }>(() => ({ models: [] }));

export function setExtensionLocalModels(models: readonly ExtensionLocalModel[]): void {
  useExtensionLocalModels.setState({ models });
}
