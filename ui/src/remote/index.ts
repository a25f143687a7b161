// What other folders use of remote/: its front door.
export { PhoneTab } from './PhoneTab';
export { forgetRemoteDevice, handleDirectRequest, setRelayHostFiles, useRelayStore } from './app-relay';
export type { DirectHostAddress } from './direct-link-commands';
export { useRelayBridge } from './relay-bridge';
export type { RemoteClient } from './visibility';
