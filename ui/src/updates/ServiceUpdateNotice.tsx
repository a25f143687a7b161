import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { shellFetch } from '../lib/http';
import { modelEndpoints } from '../models/endpoints';
import {
  DISMISSED_REVISION_KEY,
  matchTargets,
  NOTICE_PATH,
  noticeIsShown,
  readDismissedRevision,
  readServiceUpdateNotice,
  targetVersionText,
  type MatchedTarget,
  type ServiceUpdateNotice as Notice,
} from './service-notice';
import { updateTarget } from './service-update-actions';
import { collectUpdateTargets } from './service-targets';
import { followUpdateProgress } from './update-progress';

export const NOTICE_DELAY_MS = 5_000;

interface Shown {
  notice: Notice;
  targets: MatchedTarget[];
}

/** The notice and its targets when it is to be shown, else null. */
export async function checkServiceUpdates(): Promise<Shown | null> {
  const url = `${modelEndpoints().assetServer.replace(/\/+$/, '')}${NOTICE_PATH}`;
  try {
    const response = await shellFetch(url, { headers: { Accept: 'application/json' } });
    if (!response.ok) return null;
    const notice = readServiceUpdateNotice(await response.json());
    if (!notice) return null;
    const targets = matchTargets(notice, await collectUpdateTargets());
    const dismissed = readDismissedRevision(localStorage.getItem(DISMISSED_REVISION_KEY));
    return noticeIsShown(notice, targets, dismissed) ? { notice, targets } : null;
  } catch (error) {
    console.warn('[updates] no service update notice', error);
    return null;
  }
}

/** Tells of newer versions of the services the application manages, with their updates. */
export function ServiceUpdateNotice() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [messages, setMessages] = useState<Record<string, string>>({});
  const [running, setRunning] = useState<MatchedTarget | null>(null);

  useEffect(() => {
    const timer = setTimeout(() => void checkServiceUpdates().then(setShown), NOTICE_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  useEffect(() => {
    if (!running) return;
    let current = true;
    let unlisten: (() => void) | undefined;
    followUpdateProgress(running, (text) => setMessages((all) => ({ ...all, [running.id]: text }))).then(
      (stop) => (current ? (unlisten = stop) : stop()),
      () => undefined,
    );
    return () => {
      current = false;
      unlisten?.();
    };
  }, [running]);

  if (!shown) return null;
  const dismiss = () => {
    localStorage.setItem(DISMISSED_REVISION_KEY, String(shown.notice.revision));
    setShown(null);
  };
  const update = (target: MatchedTarget) => {
    setRunning(target);
    setMessages((all) => ({ ...all, [target.id]: 'Updating' }));
    updateTarget(target)
      .then((message) => setMessages((all) => ({ ...all, [target.id]: message })))
      .catch((error: unknown) => setMessages((all) => ({ ...all, [target.id]: errorMessage(error) })))
      .finally(() => setRunning(null));
  };
  const offered = shown.targets.filter((target) => target.installed && target.canUpdate && target.hasUpdate);

  return (
    <section className="service-update-notice" aria-label="Service updates">
      <h2>Service updates</h2>
      {shown.notice.note && <p>{shown.notice.note}</p>}
      <ul>
        {offered.map((target) => (
          <li key={`${target.source}:${target.id}`} data-service={target.id}>
            <span>{target.name}</span> <span className="settings-hint">{target.group}</span>{' '}
            <span>{targetVersionText(target.currentVersion, target.latestVersion)}</span>
            {target.note && <p className="settings-hint">{target.note}</p>}
            <button type="button" disabled={running !== null} onClick={() => update(target)}>
              Update
            </button>
            {messages[target.id] && <span role="status">{messages[target.id]}</span>}
          </li>
        ))}
      </ul>
      <button type="button" onClick={dismiss}>
        Dismiss
      </button>
    </section>
  );
}
