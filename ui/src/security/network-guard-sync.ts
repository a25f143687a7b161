// Keeps the screen's network guard record, the stored `network_guard` setting and the backend in
// step. Pushes run one after another in the order of the changes; the answer to a push that a
// later change superseded is not adopted.
import { errorMessage, invoke } from '../lib/backend';
import { getSetting, setSetting } from '../data/settings';
import {
  DEFAULT_NETWORK_GUARD,
  type NetworkGuardSetting,
  networkGuardArgs,
} from './security-policies';
import { type GuardAnswer, guardFromAnswer, sameGuard } from './network-guard-record';

const SETTING = 'network_guard';

async function readStoredGuard(): Promise<NetworkGuardSetting | null> {
  const stored = await getSetting<Partial<NetworkGuardSetting>>(SETTING);
  return stored ? { ...DEFAULT_NETWORK_GUARD, ...stored } : null;
}

export class NetworkGuardSync {
  private changes = 0;
  private queue: Promise<void> = Promise.resolve();

  constructor(private readonly show: (guard: NetworkGuardSetting) => void) {}

  /** Pushes the stored record (or the default) in the queue and shows what the backend holds. */
  load(): Promise<void> {
    const result = this.queue.then(() => this.pushStored());
    this.queue = result.catch(() => undefined);
    return result;
  }

  private async pushStored(): Promise<void> {
    const changes = this.changes;
    const stored = await readStoredGuard();
    const answer = guardFromAnswer(
      await invoke('set_network_guard_config', networkGuardArgs(stored ?? DEFAULT_NETWORK_GUARD)),
    );
    if (changes !== this.changes) return;
    this.show(answer);
    if (!sameGuard(stored, answer)) await setSetting(SETTING, answer);
  }

  /** Shows the record at once and queues its push. */
  async change(guard: NetworkGuardSetting): Promise<void> {
    const change = ++this.changes;
    this.show(guard);
    await this.enqueue(change, () => invoke('set_network_guard_config', networkGuardArgs(guard)));
  }

  /** Fetches the curated rules anew in the queue; answers the failure's message, or null. */
  refreshCuratedRules(): Promise<string | null> {
    return this.enqueue(
      this.changes,
      async () => (await invoke('refresh_network_guard_bundle')).config,
    );
  }

  /** Runs the push after those queued before it; answers its failure's message, or null. */
  private enqueue(change: number, push: () => Promise<GuardAnswer>): Promise<string | null> {
    const run = async (): Promise<string | null> => {
      try {
        const answer = guardFromAnswer(await push());
        if (change === this.changes) {
          this.show(answer);
          await setSetting(SETTING, answer);
        }
        return null;
      } catch (error) {
        console.error('Failed to persist Zorazir Ovadi config', error);
        await this.pushStored().catch((reload: unknown) =>
          console.error('Failed to persist Zorazir Ovadi config', reload),
        );
        return errorMessage(error);
      }
    };
    const result = this.queue.then(run);
    this.queue = result.then(() => undefined);
    return result;
  }
}
