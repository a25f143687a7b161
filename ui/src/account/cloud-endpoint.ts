// The base address of the maker's cloud account service, a build setting; window tests point it
// at a loopback fake (app/test-overrides). Empty means this build has no cloud account.
let baseUrl = 'https://cloud.vesktarn.app';

export const NOT_CONFIGURED_TEXT = 'Vesk Tarn Cloud is not configured for this build.';

export function cloudServiceUrl(): string {
  return baseUrl;
}

export function overrideCloudServiceUrl(url: string): void {
  baseUrl = url;
}
