import { describe, expect, it } from 'vitest';
import {
  CHECK_FAILED,
  CHECK_TIMEOUT_MS,
  createUpdateStore,
  INSTALL_FAILED,
  type Updater,
} from '../../src/updates/update-store';
import { updateButtonLabel, updateStatusLine } from '../../src/updates/update-texts';
import type { DownloadProgressEvent, UpdateHandle } from '../../src/updates/updater-commands';

const release: UpdateHandle = {
  rid: 7,
  version: '0.13.0',
  currentVersion: '0.12.1',
  date: '2025-03-01T10:00:00Z',
  body: 'Release notes',
};

/** An updater whose feed offers `offers` in turn (the last one from then on); an error or a
 * string (as the backend rejects) fails the check. */
function scriptedUpdater(
  offers: (UpdateHandle | null | Error | string)[],
  install?: (rid: number, progress: (e: DownloadProgressEvent) => void) => void,
  startFailure: string | null = null,
) {
  const calls = { checks: [] as number[], installs: [] as number[], relaunches: 0 };
  const updater: Updater = {
    async check(timeout) {
      calls.checks.push(timeout);
      const offer = offers[Math.min(calls.checks.length - 1, offers.length - 1)] ?? null;
      if (offer instanceof Error || typeof offer === 'string') throw offer;
      return offer;
    },
    async downloadAndInstall(rid, progress) {
      calls.installs.push(rid);
      install?.(rid, progress);
    },
    async relaunch() {
      calls.relaunches += 1;
    },
    startFailure: async () => startFailure,
    now: () => 1_700_000_000_000,
  };
  return { updater, calls };
}

describe('checking for an app update', () => {
  it('keeps a found release and asks again only when forced', async () => {
    const { updater, calls } = scriptedUpdater([release]);
    const store = createUpdateStore(updater);
    await store.getState().checkForUpdate();
    expect(store.getState()).toMatchObject({
      status: 'available',
      updateAvailable: true,
      update: { version: '0.13.0', currentVersion: '0.12.1', date: '2025-03-01T10:00:00Z', body: 'Release notes' },
      lastCheckedAt: 1_700_000_000_000,
      error: null,
    });
    await store.getState().checkForUpdate();
    expect(calls.checks).toEqual([CHECK_TIMEOUT_MS]);
    await store.getState().checkForUpdate({ force: true });
    expect(calls.checks).toEqual([CHECK_TIMEOUT_MS, CHECK_TIMEOUT_MS]);
  });

  it.each([
    ['nothing newer', null, { status: 'up_to_date', updateAvailable: false, update: null, error: null }],
    ['a failed check', new Error('Failed to check for updates: did not answer JSON'), { status: 'error', error: CHECK_FAILED }],
    [
      'a package install',
      "This copy of Vesk Tarn was installed by a package: updates come through the system's package manager.",
      {
        status: 'error',
        error: "This copy of Vesk Tarn was installed by a package: updates come through the system's package manager.",
      },
    ],
  ])('reports %s', async (_, offer, expected) => {
    const store = createUpdateStore(scriptedUpdater([offer]).updater);
    await store.getState().checkForUpdate();
    expect(store.getState()).toMatchObject({ ...expected, lastCheckedAt: 1_700_000_000_000 });
  });

  it('does nothing while a check runs', async () => {
    const { updater, calls } = scriptedUpdater([release]);
    const store = createUpdateStore(updater);
    const first = store.getState().checkForUpdate({ force: true });
    await store.getState().checkForUpdate({ force: true });
    await first;
    expect(calls.checks).toHaveLength(1);
  });
});

describe('installing an update', () => {
  it('downloads with progress, installs and restarts', async () => {
    const seen: unknown[] = [];
    const { updater, calls } = scriptedUpdater([release], (rid, progress) => {
      progress({ rid, event: 'Started', data: { contentLength: 1000 } });
      progress({ rid, event: 'Progress', data: { chunkLength: 400 } });
      seen.push(store.getState().download);
      progress({ rid, event: 'Progress', data: { chunkLength: 600 } });
      progress({ rid, event: 'Finished', data: {} });
      seen.push(store.getState().status);
    });
    const store = createUpdateStore(updater);
    await store.getState().checkForUpdate();
    await store.getState().installUpdate();
    expect(seen).toEqual([{ received: 400, total: 1000 }, 'installing']);
    expect(calls.installs).toEqual([7]);
    expect(calls.relaunches).toBe(1);
    expect(store.getState()).toMatchObject({ status: 'restarting', updateAvailable: false, update: null });
  });

  it('checks again first without a known release, and fails when there is none', async () => {
    const { updater, calls } = scriptedUpdater([null]);
    const store = createUpdateStore(updater);
    await store.getState().installUpdate();
    expect(calls.checks).toHaveLength(1);
    expect(calls.installs).toEqual([]);
    expect(store.getState()).toMatchObject({ status: 'error', error: INSTALL_FAILED });
  });

  it('returns to the offered release when the install is refused', async () => {
    const { updater, calls } = scriptedUpdater([release], () => {
      throw new Error("The update's signature is not valid");
    });
    const store = createUpdateStore(updater);
    await store.getState().checkForUpdate();
    await store.getState().installUpdate();
    expect(calls.relaunches).toBe(0);
    expect(store.getState()).toMatchObject({ status: 'available', updateAvailable: true, error: INSTALL_FAILED });
    store.getState().clearError();
    expect(store.getState().error).toBeNull();
  });
});

describe('update texts', () => {
  it('names the version in the title bar when it is known', () => {
    expect(updateButtonLabel({ ...release })).toBe('Update 0.13.0 ready');
    expect(updateButtonLabel({ ...release, version: '' })).toBe('Update ready');
  });

  const base = { status: 'idle', update: null, updateAvailable: false, lastCheckedAt: null, error: null, download: null } as const;
  it.each([
    [{ ...base, status: 'error', error: CHECK_FAILED }, { text: CHECK_FAILED, alert: true }],
    [{ ...base, status: 'checking' }, { text: 'Checking for updates.', alert: false }],
    [{ ...base, status: 'installing', updateAvailable: true }, { text: 'Installing update.', alert: false }],
    [{ ...base, status: 'restarting' }, { text: 'Restarting Vesk Tarn.', alert: false }],
    [{ ...base, status: 'available', updateAvailable: true, update: release }, { text: 'Update 0.13.0 is ready.', alert: false }],
    [{ ...base, status: 'available', updateAvailable: true }, { text: 'An update is ready.', alert: false }],
    [{ ...base, status: 'up_to_date', lastCheckedAt: 0 }, { text: 'Vesk Tarn is up to date.', alert: false }],
    [{ ...base, lastCheckedAt: Date.UTC(2025, 0, 1, 9, 5) }, { text: `Last checked at ${new Date(Date.UTC(2025, 0, 1, 9, 5)).toLocaleTimeString('en-GB', { hour: 'numeric', minute: '2-digit' })}.`, alert: false }],
    [{ ...base, lastCheckedAt: Number.NaN }, { text: 'Last checked at recently.', alert: false }],
    [base, null],
  ] as const)('status line %#', (state, line) => {
    expect(updateStatusLine(state, 'en-GB')).toEqual(line);
  });
});

describe('an update that did not start', () => {
  it('holds what the updater says about it, and nothing after a normal start', async () => {
    const told = 'The update did not start (it ended with code 3), so Vesk Tarn went back to the version you had.';
    for (const [failure, held] of [
      [told, told],
      [null, null],
    ] as const) {
      const store = createUpdateStore(scriptedUpdater([null], undefined, failure).updater);
      await store.getState().loadStartFailure();
      expect(store.getState().startFailure).toBe(held);
    }
  });
});
