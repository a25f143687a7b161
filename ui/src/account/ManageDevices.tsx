// "Manage devices": start over, trusted devices, devices waiting to join and older attempts.
import { useState } from 'react';
import { useCloudAccount } from './account-store';
import type { CloudDevice } from './account-types';
import { formatDeviceDate, groupDevices } from './device-groups';
import { StartOverDialog } from './StartOverDialog';

function confirmRevoke(device: CloudDevice): boolean {
  return window.confirm(`Remove access for ${device.name ?? device.id}? It will stop syncing until it is set up again.`);
}

function confirmRemove(device: CloudDevice): boolean {
  return window.confirm(`Remove ${device.name ?? device.id} from this account? This only deletes the old setup record.`);
}

export function ManageDevices({ ready, installId }: { ready: boolean; installId: string | null }) {
  const devices = useCloudAccount((state) => state.devices);
  const thisDevice = useCloudAccount((state) => state.device);
  const { approveDevice, revokeDevice, removeDevice, refreshAccount } = useCloudAccount.getState();
  const [open, setOpen] = useState(false);
  const [startingOver, setStartingOver] = useState(false);
  const groups = groupDevices(devices, thisDevice, installId);
  return (
    <div className="manage-devices">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => {
          // Devices that joined since the last refresh show up once the list is opened.
          if (!open) void refreshAccount();
          setOpen(!open);
        }}
      >
        Manage devices
      </button>
      {open && (
        <>
          <div className="start-over">
            <h4>Start over with Data Sync</h4>
            <p>Delete the saved cloud copy and linked devices, but keep the data on this device.</p>
            <button type="button" onClick={() => setStartingOver(true)}>
              Start over
            </button>
          </div>
          <h4>Trusted devices</h4>
          {groups.trusted.length === 0 && <p>No trusted devices are ready yet.</p>}
          <ul aria-label="Trusted devices">
            {groups.trusted.map((device) => {
              const mine = device.id === thisDevice?.id;
              const lastActive = `Last active ${formatDeviceDate(device.lastSeenAt)}`;
              return (
                <li key={device.id} data-device-id={device.id}>
                  <span>{device.name ?? device.id}</span>
                  {mine && <span className="badge">This device</span>}
                  <span>{mine ? `This device · ${lastActive}` : lastActive}</span>
                  {!mine && ready && (
                    <button type="button" onClick={() => confirmRevoke(device) && void revokeDevice(device.id)}>
                      Remove access
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
          <h4>Devices waiting to join</h4>
          <ul aria-label="Devices waiting to join">
            {groups.waiting.map((device) => (
              <li key={device.id} data-device-id={device.id}>
                <span>{device.name ?? device.id}</span>
                <span>Waiting since {formatDeviceDate(device.createdAt)}</span>
                {ready ? (
                  <>
                    <button type="button" onClick={() => void approveDevice(device.id)}>
                      Allow
                    </button>
                    <button type="button" onClick={() => confirmRemove(device) && void removeDevice(device.id)}>
                      Remove
                    </button>
                  </>
                ) : (
                  <span>Finish setup to approve</span>
                )}
              </li>
            ))}
          </ul>
          {groups.olderAttempts.length > 0 && (
            <>
              <h4>Older setup attempts</h4>
              <p>Leftovers from earlier tries on this same device.</p>
              <ul aria-label="Older setup attempts">
                {groups.olderAttempts.map((device) => {
                  const approved = device.status === 'approved';
                  return (
                    <li key={device.id} data-device-id={device.id}>
                      <span>
                        {approved
                          ? `Still has access · last active ${formatDeviceDate(device.lastSeenAt)}`
                          : `Old setup attempt · created ${formatDeviceDate(device.createdAt)}`}
                      </span>
                      {ready && approved && (
                        <button type="button" onClick={() => confirmRevoke(device) && void revokeDevice(device.id)}>
                          Remove access
                        </button>
                      )}
                      {ready && !approved && (
                        <button type="button" onClick={() => void removeDevice(device.id)}>
                          Remove
                        </button>
                      )}
                    </li>
                  );
                })}
              </ul>
            </>
          )}
        </>
      )}
      {startingOver && <StartOverDialog onClose={() => setStartingOver(false)} />}
    </div>
  );
}
