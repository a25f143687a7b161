import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { CloudLinkedComputers } from './CloudSharingPanel';
import { securityFingerprint } from './fingerprint';
import { addressLabel, reachableAddresses, useDirectSharing } from './direct-sharing-store';

/** While sharing over the network runs: the linking code, where to reach this computer and its fingerprint. */
export function DirectSharingPanel() {
  const { port, listenAddress, pairingCode, hostPublicKey, newPairingCode, buildLinkCode } = useDirectSharing();
  const addresses = reachableAddresses(useDirectSharing((state) => state.addresses), listenAddress);
  const [copied, setCopied] = useState(false);
  const linkCode = buildLinkCode();
  return (
    <div className="direct-sharing-panel">
      {addresses.length > 0 ? (
        <ul className="remote-computers-settings__addresses">
          {addresses.map(({ kind, address }) => (
            <li key={`${kind}:${address}`}>
              <span>{addressLabel(kind)}</span> <code>{`${address}:${port}`}</code>
            </li>
          ))}
        </ul>
      ) : (
        <p>
          Vesk couldn't find an address to copy. Enter this computer's network address and the code above on your other
          computer.
        </p>
      )}
      {!pairingCode ? (
        <button type="button" className="direct-sharing-panel__show" onClick={newPairingCode}>
          Show link code
        </button>
      ) : (
        <div className="direct-sharing-panel__code">
          <h5>Link code</h5>
          <p className="direct-sharing-panel__pairing-code">{pairingCode.code}</p>
          {hostPublicKey && (
            <p>
              <span>Security fingerprint</span>{' '}
              <code className="direct-sharing-panel__fingerprint">{securityFingerprint(hostPublicKey)}</code>
            </p>
          )}
          {linkCode && (
            <>
              <textarea className="direct-sharing-panel__link-code" readOnly value={linkCode} aria-label="Link code to copy" />
              <button
                type="button"
                onClick={() =>
                  void navigator.clipboard.writeText(linkCode).then(() => {
                    setCopied(true);
                    setTimeout(() => setCopied(false), 2000);
                  })
                }
              >
                {copied ? 'Copied' : 'Copy link code'}
              </button>
              <p>Paste the link code on your other computer to connect without typing an address.</p>
            </>
          )}
        </div>
      )}
    </div>
  );
}

/** The computers linked to this one, through Vesk Cloud and directly, each with "Revoke". */
export function LinkedComputersList({ relay }: { relay: boolean }) {
  const { clients, revokeClient, loadClients } = useDirectSharing();
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    loadClients().catch((failure: unknown) => setProblem(errorMessage(failure)));
  }, [loadClients]);
  const active = clients.filter((client) => client.status === 'active');
  return (
    <div className="linked-computers">
      <h4>Linked computers</h4>
      {problem && <p role="alert">{problem}</p>}
      <ul>
        {relay && <CloudLinkedComputers onProblem={setProblem} />}
        {active.map((client) => (
          <li key={client.id} className="linked-computers__client">
            <span className="linked-computers__name">{client.name}</span>{' '}
            <span>{`Network or VPN · linked ${new Date(client.createdAt).toLocaleDateString()}`}</span>{' '}
            <button
              type="button"
              onClick={() => {
                setProblem(null);
                revokeClient(client.id).catch((failure: unknown) => setProblem(errorMessage(failure)));
              }}
            >
              Revoke
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
