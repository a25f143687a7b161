// A failure shown so the user can act on it: when the service could not be reached, that is said
// plainly with a Retry; any other failure shows its own text.
import { failureLead, isNetworkFailure } from './network-failure';

export interface FailureNoticeProps {
  message: string;
  /** The service the work needed, as the user knows it: "GitHub", "Hugging Face". */
  service: string;
  onRetry: () => void;
  /** Retry is offered but not pressable, while other work runs. */
  busy?: boolean;
  className?: string;
}

export function FailureNotice({ message, service, onRetry, busy = false, className = 'settings-error' }: FailureNoticeProps) {
  if (!isNetworkFailure(message)) {
    return (
      <p className={className} role="alert">
        {message}
      </p>
    );
  }
  return (
    <div className={`${className} failure-notice`} role="alert" data-failure="unreachable">
      <p>
        <strong>{`${failureLead(message)}.`}</strong>{' '}
        {`${service} could not be reached. Check the internet connection, then retry.`}
      </p>
      <button type="button" disabled={busy} onClick={onRetry}>
        Retry
      </button>
    </div>
  );
}
