// The remote computers' part of the staged start: the list of remote computers, then the direct
// sharing switch with the host behind it.
import { useDirectSharing } from './direct-sharing-store';
import { useSources } from './sources-store';

export const loadRemoteSources = () => useSources.getState().loadSources();

export const restoreDirectSharing = () => useDirectSharing.getState().loadEnabled();
