import { useSources } from './sources-store';

/** Asks the user to compare the fingerprint of a computer being linked with the one it shows. */
export function HostIdentityDialog() {
  const pending = useSources((state) => state.pendingIdentity);
  const confirm = useSources((state) => state.confirmPendingIdentity);
  if (!pending) return null;
  const name = pending.sourceName;
  return (
    <div
      role="dialog"
      aria-label={`Confirm ${name}`}
      className="host-identity-dialog"
      onKeyDown={(event) => event.key === 'Escape' && confirm(false)}
    >
      <h4>{`Confirm ${name}`}</h4>
      <p>{`Make sure this security fingerprint matches the one shown on ${name}. If it is different, cancel and check that you are linking the right computer.`}</p>
      <p>
        <span>Security fingerprint</span> <code className="host-identity-dialog__fingerprint">{pending.hostFingerprint}</code>
      </p>
      <button type="button" onClick={() => confirm(false)}>
        Cancel
      </button>
      <button type="button" onClick={() => confirm(true)}>
        The fingerprint matches
      </button>
    </div>
  );
}
