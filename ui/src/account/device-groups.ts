// How the Data Sync tab groups the account's devices: trusted ones, ones waiting to join, and
// older setup attempts of this same installation.
import type { CloudDevice } from './account-types';

export interface DeviceGroups {
  trusted: CloudDevice[];
  waiting: CloudDevice[];
  olderAttempts: CloudDevice[];
}

export function groupDevices(devices: CloudDevice[], thisDevice: CloudDevice | null, installId: string | null): DeviceGroups {
  const isThis = (device: CloudDevice) => device.id === thisDevice?.id;
  const olderAttempts = devices.filter(
    (device) => !isThis(device) && device.status !== 'revoked' && installId !== null && device.installId === installId,
  );
  const isOlder = (device: CloudDevice) => olderAttempts.includes(device);
  return {
    trusted: devices.filter((device) => device.status === 'approved' && !isOlder(device)),
    waiting: devices.filter((device) => device.status === 'pending' && !isThis(device) && !isOlder(device)),
    olderAttempts,
  };
}

/** The locale's medium date with short time; "never" when missing, the raw text when unreadable. */
export function formatDeviceDate(value: string | null | undefined): string {
  if (!value) return 'never';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return date.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}
