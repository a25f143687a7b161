// An extension's logs and activity, newest first.
import { useEffect, useState } from 'react';
import { appSettings } from './runtime/app-settings';
import { type LogArea, type LogLine, onLogLine, readLogLines } from './runtime/extension-log';

const TITLES: Record<LogArea, string> = { logs: 'Logs', activity: 'Activity' };

export function ExtensionLog({ id, area }: { id: string; area: LogArea }) {
  const [lines, setLines] = useState<LogLine[] | null>(null);
  useEffect(() => {
    let current = true;
    const read = () => void readLogLines(appSettings, id, area).then((read) => current && setLines(read));
    read();
    const stop = onLogLine(id, area, read);
    return () => {
      current = false;
      stop();
    };
  }, [id, area]);
  return (
    <details className={`extension-log extension-log--${area}`}>
      <summary>{TITLES[area]}</summary>
      {lines && lines.length === 0 ? <p className="muted">Nothing recorded yet.</p> : null}
      <ul>
        {(lines ?? []).map((line) => (
          <li key={line.id} data-level={line.level}>
            <time>{line.timestamp}</time> {line.text}
          </li>
        ))}
      </ul>
    </details>
  );
}
