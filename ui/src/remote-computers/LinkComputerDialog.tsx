import { useState } from 'react';
import { errorMessage } from '../lib/backend';
import { hostPlatform } from '../lib/host-platform';
import type { RemoteComputer } from './computer-records';
import { clientNameFor } from './computer-rows';
import { useSources } from './sources-store';

/** Links a computer the user added with the code that computer shows. */
export function LinkComputerDialog({ computer, onClose }: { computer: RemoteComputer; onClose(): void }) {
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const relayUnavailable = computer.connection.method === 'relay';
  const link = async () => {
    setBusy(true);
    setProblem(null);
    try {
      await useSources.getState().linkRemoteComputer({
        sourceId: computer.id,
        code,
        relayUrl: null,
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
        <p>This version of Vesk Tarn can't link computers through Vesk Cloud.</p>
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
