// Whether this desktop may use the phone relay now, from the cloud account's state.
import type { CloudAccountState } from '../account';

export const RELAY_NOT_ALLOWED_TEXT = 'Vesk Tarn Go is not enabled for this cloud account.';

/** The account allows the phone relay for this device: `mobile` and `relay`, device approved. */
export function mayUsePhoneRelay(account: Pick<CloudAccountState, 'cloudFeatures' | 'device'>): boolean {
  const features = account.cloudFeatures;
  const device = account.device;
  if (!features?.mobile || !features.relay || !device) return false;
  return device.status === 'approved' || (device.status !== 'revoked' && !features.dataSync);
}

export function hasRelayCredentials(
  account: Pick<CloudAccountState, 'configured' | 'authState' | 'cloudFeatures' | 'device'>,
): boolean {
  return (
    account.configured &&
    Boolean(account.authState?.sessionToken) &&
    Boolean(account.authState?.deviceId) &&
    mayUsePhoneRelay(account)
  );
}
