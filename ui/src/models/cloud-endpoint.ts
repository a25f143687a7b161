// The base address of the maker's cloud account service, one of the outside addresses in the
// endpoint table (window tests point it at a loopback fake). Empty means this build has no cloud
// account.
import { modelEndpoints } from './endpoints';

export const NOT_CONFIGURED_TEXT = 'Vesk Tarn Cloud is not configured for this build.';

export function cloudServiceUrl(): string {
  return modelEndpoints().cloudService;
}
