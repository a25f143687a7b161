import { afterEach, describe, expect, it, vi } from 'vitest';
import { overrideModelEndpoints } from '../../src/models/endpoints';
import {
  cloudPromoProvider,
  cloudPromoRefreshDelay,
  createCloudPromoSync,
  type CloudPromoCampaign,
} from '../../src/models/providers/cloud-promo-provider';
import { useProvidersStore } from '../../src/models/providers/providers-store';

const NOW = Date.parse('2026-06-01T12:00:00.000Z');

function campaign(change: Partial<CloudPromoCampaign> = {}): CloudPromoCampaign {
  return {
    id: 'spring',
    status: 'active',
    expiresAt: '2026-06-02T12:00:00.000Z',
    provider: 'anthropic',
    models: [{ id: 'claude-sonnet-4-5', displayName: 'Claude Sonnet 4.5' }],
    ...change,
  };
}

afterEach(() => {
  overrideModelEndpoints();
  useProvidersStore.getState().setCloudPromoProvider(null);
  vi.useRealTimers();
});

describe('promotional provider', () => {
  it('offers the models of every active campaign under the session token', () => {
    overrideModelEndpoints({ cloudService: 'https://cloud.test' });
    const campaigns = [
      campaign(),
      campaign({ id: 'open', expiresAt: null, provider: 'openai', models: [] }),
      campaign({
        id: 'trial',
        provider: 'openai',
        models: [{ id: 'gpt-5', displayName: 'GPT-5' }],
      }),
      campaign({ id: 'ended', expiresAt: '2026-06-01T11:59:59.000Z' }),
      campaign({ id: 'paused', status: 'paused' }),
    ];
    expect(cloudPromoProvider({ sessionToken: 'session-1', campaigns }, NOW)).toEqual({
      id: 'provider-vesk-cloud-promo',
      name: 'Vesk Cloud AI',
      type: 'openai',
      apiKey: 'session-1',
      baseUrl: 'https://cloud.test/api/app/ai/promo',
      metadata: null,
      sortOrder: Number.MAX_SAFE_INTEGER,
      hidden: false,
      managed: 'cloud-promo',
      customModels: [
        {
          id: 'spring:claude-sonnet-4-5',
          modelId: 'claude-sonnet-4-5',
          displayName: 'Claude Sonnet 4.5',
          capabilities: ['chat'],
          metadata: { campaignId: 'spring', provider: 'anthropic' },
        },
        {
          id: 'trial:gpt-5',
          modelId: 'gpt-5',
          displayName: 'GPT-5',
          capabilities: ['chat'],
          metadata: { campaignId: 'trial', provider: 'openai' },
        },
      ],
    });
  });

  it.each([
    ['https://cloud.test/', 'https://cloud.test/api/app/ai/promo'],
    ['https://cloud.test/v2', 'https://cloud.test/v2/api/app/ai/promo'],
    ['https://cloud.test/v2/', 'https://cloud.test/v2/api/app/ai/promo'],
  ])('resolves the promotion path under %s', (service, baseUrl) => {
    overrideModelEndpoints({ cloudService: service });
    const provider = cloudPromoProvider({ sessionToken: 't', campaigns: [campaign()] }, NOW);
    expect(provider?.baseUrl).toBe(baseUrl);
  });

  it.each([
    ['no session', 'https://cloud.test', null, [campaign()]],
    ['an empty session', 'https://cloud.test', '', [campaign()]],
    ['no cloud account service in the build', '', 't', [campaign()]],
    ['no campaign', 'https://cloud.test', 't', []],
    [
      'only ended or inactive campaigns',
      'https://cloud.test',
      't',
      [campaign({ expiresAt: '2026-06-01T12:00:00.000Z' }), campaign({ status: 'ended' })],
    ],
  ])('is absent with %s', (_, service, sessionToken, campaigns) => {
    overrideModelEndpoints({ cloudService: service });
    expect(cloudPromoProvider({ sessionToken, campaigns }, NOW)).toBeNull();
  });
});

describe('campaign refresh timer', () => {
  it.each([
    [
      'the earliest end of an active campaign, plus a second',
      [
        campaign({ expiresAt: '2026-06-01T12:10:00.000Z' }),
        campaign({ expiresAt: '2026-06-01T12:05:00.000Z' }),
        campaign({ expiresAt: '2026-06-01T12:01:00.000Z', status: 'paused' }),
        campaign({ expiresAt: null }),
      ],
      301_000,
    ],
    [
      'at most the longest timer',
      [campaign({ expiresAt: '2027-06-01T12:00:00.000Z' })],
      2_147_483_647,
    ],
    ['none without an end', [campaign({ expiresAt: null })], null],
  ])('fires at %s', (_, campaigns, delay) => {
    expect(cloudPromoRefreshDelay(campaigns, NOW)).toBe(delay);
  });

  it('puts the provider last in the store and asks for the campaigns when one ends', () => {
    vi.useFakeTimers();
    overrideModelEndpoints({ cloudService: 'https://cloud.test' });
    const refreshCampaigns = vi.fn();
    const sync = createCloudPromoSync({
      setProvider: useProvidersStore.getState().setCloudPromoProvider,
      refreshCampaigns,
      now: () => NOW,
    });
    sync.update({
      sessionToken: 't',
      campaigns: [campaign({ expiresAt: '2026-06-01T12:00:10.000Z' })],
    });
    expect(useProvidersStore.getState().providers.at(-1)?.id).toBe('provider-vesk-cloud-promo');
    expect(useProvidersStore.getState().persistedProviders).toEqual([]);

    vi.advanceTimersByTime(10_999);
    expect(refreshCampaigns).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(refreshCampaigns).toHaveBeenCalledTimes(1);

    sync.update({ sessionToken: null, campaigns: [] });
    expect(useProvidersStore.getState().cloudPromoProvider).toBeNull();
    expect(useProvidersStore.getState().providers).toEqual([]);
  });

  it('replaces the pending timer on each update', () => {
    vi.useFakeTimers();
    overrideModelEndpoints({ cloudService: 'https://cloud.test' });
    const refreshCampaigns = vi.fn();
    const sync = createCloudPromoSync({ setProvider: () => {}, refreshCampaigns, now: () => NOW });
    const ending = [campaign({ expiresAt: '2026-06-01T12:00:10.000Z' })];
    sync.update({ sessionToken: 't', campaigns: ending });
    sync.update({ sessionToken: 't', campaigns: ending });
    sync.update({ sessionToken: null, campaigns: ending });
    vi.advanceTimersByTime(60_000);
    expect(refreshCampaigns).not.toHaveBeenCalled();
  });
});
