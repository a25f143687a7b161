// The cloud account's promotional models, offered as one in-memory provider while the account has
// a session and an active campaign. It is never stored, listed in settings or reordered.

import { cloudServiceUrl } from '../cloud-endpoint';
import type { ProviderConfig } from './provider-types';

export interface CloudPromoCampaign {
  id: string;
  status: string;
  /** ISO 8601, or null when the campaign does not end. */
  expiresAt: string | null;
  provider: string;
  models: { id: string; displayName: string }[];
}

export interface CloudPromoInput {
  sessionToken: string | null;
  campaigns: readonly CloudPromoCampaign[];
}

export const CLOUD_PROMO_PROVIDER_ID = 'provider-vesk-cloud-promo';
export const CLOUD_PROMO_PROVIDER_NAME = 'Vesk Cloud AI';

// Expiry checks wait this long past the earliest end, so the service has ended it by then.
const EXPIRY_GRACE_MS = 1_000;
// setTimeout treats longer delays as 0.
const LONGEST_TIMER_MS = 2_147_483_647;

const expiryTime = (campaign: CloudPromoCampaign) =>
  campaign.expiresAt === null ? Number.NaN : Date.parse(campaign.expiresAt);

function isActive(campaign: CloudPromoCampaign, now: number): boolean {
  if (campaign.status !== 'active') return false;
  return campaign.expiresAt === null || expiryTime(campaign) > now;
}

/** The promotional provider for the account's active campaigns, or null when there is none. */
export function cloudPromoProvider(
  input: CloudPromoInput,
  now = Date.now(),
): ProviderConfig | null {
  const token = input.sessionToken ?? '';
  const active = input.campaigns.filter((campaign) => isActive(campaign, now));
  const base = cloudServiceUrl().trim();
  if (token === '' || base === '' || active.length === 0) return null;
  return {
    id: CLOUD_PROMO_PROVIDER_ID,
    name: CLOUD_PROMO_PROVIDER_NAME,
    type: 'openai',
    apiKey: token,
    baseUrl: new URL('api/app/ai/promo', base.endsWith('/') ? base : `${base}/`).toString(),
    metadata: null,
    sortOrder: Number.MAX_SAFE_INTEGER,
    hidden: false,
    managed: 'cloud-promo',
    customModels: active.flatMap((campaign) =>
      campaign.models.map((model) => ({
        id: `${campaign.id}:${model.id}`,
        modelId: model.id,
        displayName: model.displayName,
        capabilities: ['chat'],
        metadata: { campaignId: campaign.id, provider: campaign.provider },
      })),
    ),
  };
}

/** Milliseconds until the campaigns should be fetched again, or null when none of them ends. */
export function cloudPromoRefreshDelay(
  campaigns: readonly CloudPromoCampaign[],
  now = Date.now(),
): number | null {
  const ends = campaigns
    .filter((campaign) => isActive(campaign, now))
    .map(expiryTime)
    .filter(Number.isFinite);
  if (ends.length === 0) return null;
  return Math.min(Math.min(...ends) + EXPIRY_GRACE_MS - now, LONGEST_TIMER_MS);
}

export interface CloudPromoSyncDeps {
  setProvider(provider: ProviderConfig | null): void;
  /** Asks the account to fetch its campaigns again; it then calls `update` with them. */
  refreshCampaigns(): void;
  now?: () => number;
}

/**
 * Keeps the promotional provider in step with the account's campaigns: each `update` replaces it
 * and schedules the next fetch for when the earliest campaign ends; signing out is an update
 * without a session, which also cancels the pending fetch.
 */
export function createCloudPromoSync(deps: CloudPromoSyncDeps) {
  const now = deps.now ?? (() => Date.now());
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    update(input: CloudPromoInput) {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      const at = now();
      const provider = cloudPromoProvider(input, at);
      deps.setProvider(provider);
      const delay = provider ? cloudPromoRefreshDelay(input.campaigns, at) : null;
      if (delay !== null) timer = setTimeout(deps.refreshCampaigns, delay);
    },
  };
}
