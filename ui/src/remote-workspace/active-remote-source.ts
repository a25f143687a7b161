// The remote computer the main screen works on instead of this device: the active source of the
// sources store, with the channel to it while connected (and the last one while it is away, so
// the view can show what it knew).
import { useRef } from 'react';
import { type RemoteChannel, remoteChannel, THIS_DEVICE_ID, useSources } from '../remote-computers';
import type { RemoteWorkspaceProps } from './RemoteWorkspaceScreen';
import type { SourceAccess } from './workspace-store';

export function useActiveRemoteSource(): RemoteWorkspaceProps | null {
  const source = useSources((state) => state.activeContext.source);
  const status = useSources((state) => (source.type === 'remote_computer' ? state.sourceStatus[source.id] : undefined));
  const lastChannel = useRef<{ sourceId: string; channel: RemoteChannel } | null>(null);
  if (source.type !== 'remote_computer') return null;
  const live = remoteChannel(source.id);
  if (live) lastChannel.current = { sourceId: source.id, channel: live };
  const channel = live ?? (lastChannel.current?.sourceId === source.id ? lastChannel.current.channel : null);
  if (!channel) return null;
  const access: SourceAccess =
    source.trust.state === 'revoked' ? 'revoked' : source.trust.state !== 'trusted' ? 'unlinked' : status === 'connected' ? 'connected' : 'offline';
  const { connectRemoteComputer, setActiveSource } = useSources.getState();
  return {
    channel,
    sourceId: source.id,
    source: { name: source.name, connection: source.connection },
    access,
    onReconnect: () => void connectRemoteComputer(source.id).catch(() => undefined),
    onSwitchToThisDevice: () => setActiveSource(THIS_DEVICE_ID),
  };
}
