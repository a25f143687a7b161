import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import type { RemoteAccess } from './account-gate';
import { AddRemoteComputerForm } from './AddRemoteComputerForm';
import type { RemoteComputer } from './computer-records';
import { connectionLabel, statusLabel } from './computer-rows';
import { LinkComputerDialog } from './LinkComputerDialog';
import { THIS_DEVICE_ID, useSources } from './sources-store';

/** The computers this desktop can work on, with linking, connecting and removing them. */
export function UseOtherComputers({ access }: { access: RemoteAccess }) {
  const { loaded, loadSources, remoteComputers, sourceStatus, activeContext, setActiveSource } = useSources();
  const [adding, setAdding] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [linking, setLinking] = useState<RemoteComputer | null>(null);
  useEffect(() => {
    if (!loaded) loadSources().catch((error: unknown) => setProblem(errorMessage(error)));
  }, [loaded, loadSources]);
  const activeId = activeContext.source.id;
  const run = (work: () => Promise<void> | void) => {
    setProblem(null);
    Promise.resolve()
      .then(work)
      .catch((error: unknown) => setProblem(errorMessage(error)));
  };
  return (
    <div className="use-other-computers">
      <h3>Use other computers</h3>
      <p>Connect to computers you trust and switch between them here.</p>
      <button type="button" className="use-other-computers__add" onClick={() => setAdding(true)}>
        Add Remote Computer
      </button>
      {problem && (
        <p role="alert" className="use-other-computers__problem">
          {problem}
        </p>
      )}
      <ul className="use-other-computers__list">
        <li className="remote-computer-row" data-source={THIS_DEVICE_ID}>
          <span className="remote-computer-row__name">This device</span>
          <span>Everything runs here unless you choose a remote computer.</span>
          {activeId === THIS_DEVICE_ID ? (
            <span className="remote-computer-row__status">Active</span>
          ) : (
            <button type="button" onClick={() => run(() => setActiveSource(THIS_DEVICE_ID))}>
              Use this device
            </button>
          )}
        </li>
        {remoteComputers.map((computer) => (
          <ComputerRow
            key={computer.id}
            computer={computer}
            active={activeId === computer.id}
            status={sourceStatus[computer.id]}
            run={run}
            onLink={() => setLinking(computer)}
          />
        ))}
      </ul>
      {remoteComputers.length === 0 && !adding && (
        <div className="use-other-computers__empty">
          <p>No remote computers yet</p>
          <p>Add a computer you own to use its chats, files, and tools from here.</p>
          <button type="button" onClick={() => setAdding(true)}>
            Add your first computer
          </button>
        </div>
      )}
      {adding && <AddRemoteComputerForm access={access} onClose={() => setAdding(false)} />}
      {linking && <LinkComputerDialog computer={linking} onClose={() => setLinking(null)} />}
    </div>
  );
}

function ComputerRow(props: {
  computer: RemoteComputer;
  active: boolean;
  status: ReturnType<typeof useSources.getState>['sourceStatus'][string] | undefined;
  run(work: () => Promise<void> | void): void;
  onLink(): void;
}) {
  const { computer, active, status, run, onLink } = props;
  const { connectRemoteComputer, disconnectRemoteComputer, revokeRemoteComputer, removeRemoteComputer, setActiveSource } =
    useSources.getState();
  const [menuOpen, setMenuOpen] = useState(false);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const trusted = computer.trust.state === 'trusted';
  const unlinked = computer.trust.state === 'unpaired';
  return (
    <li className="remote-computer-row" data-source={computer.id}>
      <span className="remote-computer-row__name">{computer.name}</span>
      <span className="remote-computer-row__via">{connectionLabel(computer)}</span>
      <span className="remote-computer-row__status">{statusLabel(computer, status, active)}</span>
      {unlinked && (
        <button type="button" onClick={onLink}>
          Link
        </button>
      )}
      {trusted && !active && (
        <button
          type="button"
          onClick={() =>
            run(async () => {
              await connectRemoteComputer(computer.id);
              setActiveSource(computer.id);
            })
          }
        >
          Use this computer
        </button>
      )}
      <button
        type="button"
        aria-label={`Options for ${computer.name}`}
        aria-expanded={menuOpen}
        onClick={() => setMenuOpen(!menuOpen)}
      >
        …
      </button>
      {menuOpen && (
        <div role="menu" className="remote-computer-row__menu">
          {trusted && status === 'connected' && (
            <button type="button" role="menuitem" onClick={() => run(() => (setMenuOpen(false), disconnectRemoteComputer(computer.id)))}>
              Disconnect
            </button>
          )}
          {trusted && (
            <button type="button" role="menuitem" onClick={() => run(() => (setMenuOpen(false), revokeRemoteComputer(computer.id)))}>
              Revoke access
            </button>
          )}
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setMenuOpen(false);
              setConfirmRemove(true);
            }}
          >
            Remove
          </button>
        </div>
      )}
      {confirmRemove && (
        <div role="alertdialog" aria-label={`Remove ${computer.name}?`} className="remote-computer-row__confirm">
          <p>{`Remove ${computer.name}?`}</p>
          <p>This computer will no longer appear here. To use it again later, you'll need to add and link it again.</p>
          <button type="button" onClick={() => setConfirmRemove(false)}>
            Cancel
          </button>
          <button type="button" onClick={() => run(() => removeRemoteComputer(computer.id))}>
            Remove
          </button>
        </div>
      )}
    </li>
  );
}
