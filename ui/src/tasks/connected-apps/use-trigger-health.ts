// What the task screen says about each connected-app task whose subscription is not ready.
import { useEffect, useState } from 'react';
import type { ScheduledJob } from '../task-types';
import {
  listExtensionTriggerSubscriptions,
  SUBSCRIPTIONS_CHANGED_EVENT,
  healthMessage,
} from '../../triggers';

/** Task id → health message; subscriptions are read only while some task has a connected-app trigger. */
export function useTriggerHealth(tasks: readonly ScheduledJob[]): ReadonlyMap<string, string> {
  const [messages, setMessages] = useState<ReadonlyMap<string, string>>(new Map());
  const connected = tasks.filter((task) => task.trigger.kind === 'extension.trigger');
  const key = connected.map((task) => task.id).join('|');
  useEffect(() => {
    if (!key) {
      setMessages(new Map());
      return;
    }
    let live = true;
    const providerNames = new Map(
      connected.map((task) => [task.id, task.trigger.kind === 'extension.trigger' ? task.trigger.providerName : '']),
    );
    const load = () =>
      void listExtensionTriggerSubscriptions()
        .then((subscriptions) => {
          if (!live) return;
          const next = new Map<string, string>();
          for (const subscription of subscriptions) {
            const name = providerNames.get(subscription.taskId);
            const message = name === undefined ? null : healthMessage(subscription.health, name);
            if (message) next.set(subscription.taskId, message);
          }
          setMessages(next);
        })
        .catch(() => undefined);
    load();
    window.addEventListener(SUBSCRIPTIONS_CHANGED_EVENT, load);
    return () => {
      live = false;
      window.removeEventListener(SUBSCRIPTIONS_CHANGED_EVENT, load);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `key` names the connected tasks
  }, [key]);
  return messages;
}
