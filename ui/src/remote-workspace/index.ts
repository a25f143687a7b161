// What other folders use of remote-workspace/: its front door.
export { RemoteWorkspaceScreen } from './RemoteWorkspaceScreen';
export { useActiveRemoteSource } from './active-remote-source';
