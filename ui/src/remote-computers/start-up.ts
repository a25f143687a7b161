// The remote computers' part of the staged start: the list of remote computers, then the direct
// sharing switch with the host behind it.
import { useDirectSharing } from './direct-sharing-store';

type SourcesLoader = () => unknown;

let sourcesLoader: SourcesLoader = () => undefined;

/** The sources store hands in its loader here; until then loading the sources does nothing. */
export function setRemoteSourcesLoader(loader: SourcesLoader): void {
  sourcesLoader = loader;
}

export const loadRemoteSources = () => sourcesLoader();

export const restoreDirectSharing = () => useDirectSharing.getState().loadEnabled();
