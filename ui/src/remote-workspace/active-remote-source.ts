// The remote computer the main screen works on instead of this device: the sources store puts
// the active computer here, and the main shell shows its workspace while one is set.
import { create } from 'zustand';
import type { RemoteWorkspaceProps } from './RemoteWorkspaceScreen';

interface ActiveRemoteSourceState {
  active: RemoteWorkspaceProps | null;
  show(source: RemoteWorkspaceProps): void;
  clear(): void;
}

export const useActiveRemoteSource = create<ActiveRemoteSourceState>()((set) => ({
  active: null,
  show: (source) => set({ active: source }),
  clear: () => set({ active: null }),
}));
