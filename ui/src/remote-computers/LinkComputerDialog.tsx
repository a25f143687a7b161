import { useState } from 'react';
import { cloudServiceUrl } from '../models/cloud-endpoint';
import { errorMessage } from '../lib/backend';
import { hostPlatform } from '../lib/host-platform';
import type { RemoteComputer } from './computer-records';
import { clientNameFor } from './computer-rows';
import { NO_RELAY_LINKING, useSources } from './sources-store';

/** Links a computer the user added with the code that computer shows. */
export function LinkComputerDialog({ computer, onClose }: { computer: RemoteComputer; onClose(): void }) {
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  // Relay computers link through the cloud account service; a build without one cannot.
  const relayUrl = computer.connection.method === 'relay' ? cloudServiceUrl().trim() : null;
  const relayUnavailable = relayUrl === '';
  const link = async () => {
    setBusy(true);
    setProblem(null);
    try {
      await useSources.getState().linkRemoteComputer({
        sourceId: computer.id,
        code,
        relayUrl,
        clientName: clientNameFor(await hostPlatform()),
      });
      onClose();
    } catch (error) {
      setProblem(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div role="dialog" aria-label={`Link ${computer.name}`} className="link-computer-dialog">
      <h4>{`Link ${computer.name}`}</h4>
      <p>{`On ${computer.name}, open Remote Computers and show a link code, then enter it here.`}</p>
      {relayUnavailable ? (
        <p>{NO_RELAY_LINKING}</p>
      ) : (
        <label>
          Link code
          <input name="link-code" value={code} onChange={(event) => setCode(event.target.value)} />
        </label>
      )}
      {problem && <p role="alert">{problem}</p>}
      <button type="button" onClick={onClose}>
        Cancel
      </button>
      {!relayUnavailable && (
        <button type="button" disabled={busy || !code.trim()} onClick={() => void link()}>
          {busy ? 'Linking…' : 'Link Computer'}
        </button>
      )}
    </div>
  );
}
