// What other folders use of remote/: its front door.
export { PhoneTab } from './PhoneTab';
export { useRelayBridge } from './relay-bridge';
export type { RemoteEnvelope } from './relay-commands';
