// The outcome lines under a Memory Bank action: its failure as an alert, else nothing; a notice as a status.
export function BankOutcome({ failure, notice = null }: { failure: string | null; notice?: string | null }) {
  return (
    <>
      {failure ? (
        <p className="memory-bank__error" role="alert">
          {failure}
        </p>
      ) : null}
      {notice ? (
        <p className="memory-bank__notice" role="status">
          {notice}
        </p>
      ) : null}
    </>
  );
}
