// What the cloud account store needs of the application, as one object so tests can give their
// own: the keychain login state, the service address, the app's identity and the install id.
import { invoke } from '../lib/backend';
import { getSetting, setSetting } from '../data/settings';
import { keychainAuthState, type AuthStateStorage } from './auth-state';
import { cloudServiceUrl } from '../models/cloud-endpoint';
import type { ServiceFetch } from './service-client';
import { createCloudPromoSync, type CloudPromoInput } from '../models/providers/cloud-promo-provider';
import { useProvidersStore } from '../models/providers/providers-store';

declare module '../lib/commands' {
  interface BackendCommands {
    'plugin:app|identifier': { args: NoArgs; result: string };
  }
}

export interface AccountEnvironment {
  auth: AuthStateStorage;
  baseUrl(): string;
  appVersion(): Promise<string>;
  applicationId(): Promise<string>;
  /** The webview's platform string. */
  platform(): string;
  installId(): Promise<string>;
  openInBrowser(url: string): Promise<void>;
  fetch?: ServiceFetch;
  /** Receives the account's session and campaigns after each fetch; asks again through `refresh`. */
  promos?: { update(input: CloudPromoInput): void; onRefresh(refresh: () => void): void };
}

const INSTALL_ID_SETTING = 'sync.install_id';

async function installId(): Promise<string> {
  const stored = await getSetting<string>(INSTALL_ID_SETTING);
  if (typeof stored === 'string' && stored !== '') return stored;
  const made = crypto.randomUUID();
  await setSetting(INSTALL_ID_SETTING, made);
  return made;
}

// The promotional provider of the provider store follows the account's campaigns.
function appPromos(): NonNullable<AccountEnvironment['promos']> {
  let refresh: () => void = () => undefined;
  const sync = createCloudPromoSync({
    setProvider: (provider) => useProvidersStore.getState().setCloudPromoProvider(provider),
    refreshCampaigns: () => refresh(),
  });
  return {
    update: (input) => sync.update(input),
    onRefresh: (next) => {
      refresh = next;
    },
  };
}

export const appAccountEnvironment: AccountEnvironment = {
  promos: appPromos(),
  auth: keychainAuthState,
  baseUrl: cloudServiceUrl,
  appVersion: () => invoke('plugin:app|version'),
  applicationId: () => invoke('plugin:app|identifier'),
  platform: () => navigator.platform,
  installId,
  openInBrowser: (url) => invoke('plugin:shell|open', { path: url }),
};

/** "Vesk Tarn on <platform>", the platform named from the webview's platform string. */
export function deviceNameFor(platform: string): string {
  const lower = platform.toLowerCase();
  const named = lower.includes('mac')
    ? 'macOS'
    : lower.includes('win')
      ? 'Windows'
      : /iphone|ipad|ios/.test(lower)
        ? 'iOS'
        : lower.includes('android')
          ? 'Android'
          : lower.includes('linux')
            ? 'Linux'
            : platform;
  return `Vesk Tarn on ${named}`;
}
