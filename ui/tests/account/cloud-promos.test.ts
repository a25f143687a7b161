// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AccountEnvironment } from '../../src/account/account-environment';
import { createCloudAccountStore } from '../../src/account/account-store';
import type { CloudPromoInput } from '../../src/models/providers/cloud-promo-provider';

const campaign = (status: string) => ({
  id: 'spring/1',
  status,
  expiresAt: null,
  provider: 'openai',
  models: [{ id: 'fast', displayName: 'Fast' }],
});

function setUp(campaignStatus: { value: string }) {
  const updates: CloudPromoInput[] = [];
  const asked: string[] = [];
  const environment: AccountEnvironment = {
    auth: { load: async () => ({ sessionToken: 'token-1', userId: 'u1', deviceId: 'd1' }), save: async () => undefined, clear: async () => undefined },
    baseUrl: () => 'http://127.0.0.1:9',
    appVersion: async () => '0.12.1',
    applicationId: async () => 'app.vesktarn',
    platform: () => 'Linux',
    installId: async () => 'install-1',
    openInBrowser: async () => undefined,
    promos: { update: (input) => updates.push(input), onRefresh: () => undefined },
    fetch: async (url, init) => {
      const key = `${init.method} ${new URL(url).pathname.slice(1)}`;
      asked.push(key);
      const answers: Record<string, unknown> = {
        'GET api/app/session': {
          user: { id: 'u1', email: 'ada@example.test', name: null },
          device: { id: 'd1', status: 'approved' },
          features: { dataSync: false },
        },
        'GET api/app/ai/promos': { campaigns: [campaign(campaignStatus.value)] },
        'POST api/app/ai/promos/spring%2F1/accept': null,
        'POST api/app/sign-out': null,
      };
      if (!(key in answers)) return { status: 500, ok: false, text: async () => 'boom' };
      const body = answers[key];
      return { status: 200, ok: true, text: async () => (body === null ? '' : JSON.stringify(body)) };
    },
  };
  return { store: createCloudAccountStore(environment), updates, asked };
}

describe('cloud AI campaigns', () => {
  it('feed the promotional provider after loading, accepting and signing out', async () => {
    const status = { value: 'offered' };
    const { store, updates, asked } = setUp(status);
    await store.getState().load();
    expect(updates.at(-1)).toEqual({ sessionToken: 'token-1', campaigns: [campaign('offered')] });

    status.value = 'active';
    await store.getState().acceptCloudPromo('spring/1');
    expect(asked).toContain('POST api/app/ai/promos/spring%2F1/accept');
    expect(store.getState().cloudPromos).toEqual([campaign('active')]);
    expect(updates.at(-1)?.campaigns).toEqual([campaign('active')]);

    await store.getState().resetCloudPromo('spring/1');
    expect(store.getState().authError).toBe('Cloud AI could not be reset.');
    expect(store.getState().promoBusy).toBe(false);

    await store.getState().signOut();
    expect(updates.at(-1)?.campaigns).toEqual([]);
    await store.getState().acceptCloudPromo('spring/1');
    expect(store.getState().authError).toBe('Sign in to use Cloud AI.');
  });
});
