import { useState } from 'react';
import { errorMessage } from '../lib/backend';
import { hostPlatform } from '../lib/host-platform';
import type { RemoteAccess } from './account-gate';
import { ADDRESS_PROBLEM_TEXT, readComputerAddress } from './computer-records';
import { clientNameFor } from './computer-rows';
import { useSources } from './sources-store';

/** "Add Remote Computer": a pasted link code, or a computer entered by hand. */
export function AddRemoteComputerForm({ access, onClose }: { access: RemoteAccess; onClose(): void }) {
  return (
    <div className="add-remote-computer" role="group" aria-label="Add Remote Computer">
      <h4>Add Remote Computer</h4>
      <p>Link another computer you trust, or add its address manually.</p>
      {access.direct && <LinkCodePart onLinked={onClose} />}
      <ManualPart access={access} onAdded={onClose} />
      <button type="button" onClick={onClose}>
        Cancel
      </button>
    </div>
  );
}

function LinkCodePart({ onLinked }: { onLinked(): void }) {
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const connect = async () => {
    setBusy(true);
    setProblem(null);
    try {
      await useSources.getState().linkWithLinkCode({ rawCode: code, clientName: clientNameFor(await hostPlatform()) });
      onLinked();
    } catch (error) {
      setProblem(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="add-remote-computer__link-code">
      <h5>Use a link code</h5>
      <p>Copy the link code from the other computer, then paste it here.</p>
      <label>
        Link code
        <textarea name="link-code" value={code} onChange={(event) => setCode(event.target.value)} />
      </label>
      {problem && <p role="alert">{problem}</p>}
      <button type="button" disabled={busy || !code.trim()} onClick={() => void connect()}>
        {busy ? 'Connecting...' : 'Connect'}
      </button>
      <p>On the other computer, turn on sharing in Remote Computers and copy its link code.</p>
    </div>
  );
}

function ManualPart({ access, onAdded }: { access: RemoteAccess; onAdded(): void }) {
  const [name, setName] = useState('');
  const [method, setMethod] = useState<'custom_url' | 'relay'>(access.direct ? 'custom_url' : 'relay');
  const [address, setAddress] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const add = async () => {
    setProblem(null);
    let connection;
    if (method === 'custom_url') {
      const read = readComputerAddress(address);
      if (!read.ok) {
        setProblem(ADDRESS_PROBLEM_TEXT[read.problem]);
        return;
      }
      connection = { method: 'custom_url' as const, url: read.url, kind: read.kind };
    } else {
      connection = { method: 'relay' as const };
    }
    try {
      await useSources.getState().addRemoteComputer({ name, connection });
      onAdded();
    } catch (error) {
      setProblem(errorMessage(error));
    }
  };
  return (
    <div className="add-remote-computer__manual">
      <h5>Add manually</h5>
      <p>Use this when you need to enter the other computer's address yourself.</p>
      <label>
        Name
        <input name="remote-computer-name" value={name} onChange={(event) => setName(event.target.value)} />
      </label>
      <fieldset>
        <legend>Connect through</legend>
        {access.direct && (
          <label>
            <input type="radio" checked={method === 'custom_url'} onChange={() => setMethod('custom_url')} />
            This network or VPN
          </label>
        )}
        {access.relay && (
          <label>
            <input type="radio" checked={method === 'relay'} onChange={() => setMethod('relay')} />
            Vesk Cloud
          </label>
        )}
      </fieldset>
      {method === 'custom_url' && (
        <label>
          Address
          <input name="remote-computer-address" value={address} onChange={(event) => setAddress(event.target.value)} />
          <span>Use the address shown on that computer. Home Wi-Fi, Tailscale, VPN, tunnel, and proxy addresses all work.</span>
        </label>
      )}
      {problem && <p role="alert">{problem}</p>}
      <button type="button" onClick={() => void add()}>
        Add Computer
      </button>
    </div>
  );
}
