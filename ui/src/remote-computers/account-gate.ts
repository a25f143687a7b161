// Which kinds of connection the signed-in account allows for remote computers.
import { useCloudAccount } from '../account';

export interface RemoteAccess {
  signedIn: boolean;
  direct: boolean;
  relay: boolean;
}

export function useRemoteAccess(): RemoteAccess {
  const user = useCloudAccount((state) => state.user);
  const features = useCloudAccount((state) => state.cloudFeatures);
  return { signedIn: !!user, direct: !!user && !!features?.direct, relay: !!user && !!features?.relay };
}
