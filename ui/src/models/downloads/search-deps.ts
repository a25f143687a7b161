// The installer's searches go out through the shell's HTTP extension to the configured addresses.
import { shellFetch } from '../../lib/http';
import { modelEndpoints } from '../endpoints';
import type { SearchDeps } from './model-search';

export function shellSearchDeps(): SearchDeps {
  const { assetServer, modelHub } = modelEndpoints();
  return {
    assetServer,
    hub: modelHub,
    async getJson(url) {
      const response = await shellFetch(url);
      if (!response.ok) throw new Error(`Search failed (${response.status})`);
      return response.json();
    },
  };
}
