// An extension's logs and activity, newest first.
import { useEffect, useState } from 'react';
import { type ExtensionLogEntry, type LogArea, readExtensionLog } from './registry/extension-log';

const TITLES: Record<LogArea, string> = { logs: 'Logs', activity: 'Activity' };

export function ExtensionLog({ id, area }: { id: string; area: LogArea }) {
  const [entries, setEntries] = useState<ExtensionLogEntry[] | null>(null);
  useEffect(() => {
    void readExtensionLog(id, area).then(setEntries);
  }, [id, area]);
  return (
    <details className={`extension-log extension-log--${area}`}>
      <summary>{TITLES[area]}</summary>
      {entries && entries.length === 0 ? <p className="muted">Nothing recorded yet.</p> : null}
      <ul>
        {(entries ?? []).map((entry) => (
          <li key={`${entry.at}-${entry.message}`} data-level={entry.level}>
            <time>{entry.at}</time> {entry.message}
          </li>
        ))}
      </ul>
    </details>
  );
}
