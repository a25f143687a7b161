// What other folders use of remote-computers/: its front door.
export { RemoteComputersSettings } from './RemoteComputersSettings';
export { FolderGrantDialog } from './host-files/FolderGrantDialog';
export { relayHostFiles } from './host-files/relay-host-files';
export { joinBytes } from './host-files/host-files';
export type { RemoteChannel } from './remote-channel';
export { THIS_DEVICE_ID, remoteChannel, useSources } from './sources-store';
export { loadRemoteSources, restoreDirectSharing } from './start-up';
