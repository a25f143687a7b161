// The host files that the relay's requests read; a desktop linked through the relay has its name there.
import { useRelayStore } from '../../remote';
import { createAppHostFiles } from './app-host-files';

export const relayHostFiles = () =>
  createAppHostFiles(
    (deviceId) => useRelayStore.getState().mobileDevices.find((device) => device.id === deviceId)?.name ?? null,
  );
