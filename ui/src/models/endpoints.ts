// The outside addresses the model side of the interface talks to. They are settings: tests point
// them at loopback fakes with `overrideModelEndpoints`, window tests through the backend.
import { invokeOptional } from '../lib/optional-command';

export interface ModelEndpoints {
  anthropicApi: string;
  openaiApi: string;
  /** Its path is /api/v1. */
  openrouterApi: string;
  /** The OpenCode service; its presets add /zen and /zen/go. */
  opencodeService: string;
  /** Sent to OpenRouter as the referring page. */
  productWebPage: string;
  /** Serves the downloaded model catalog. */
  assetServer: string;
}

const DEFAULT_ENDPOINTS: ModelEndpoints = {
  anthropicApi: 'https://api.anthropic.com',
  openaiApi: 'https://api.openai.com',
  openrouterApi: 'https://openrouter.ai/api/v1',
  opencodeService: 'https://opencode.ai',
  productWebPage: 'https://vesktarn.app',
  assetServer: 'https://assets.vesktarn.app',
};

let current: ModelEndpoints = { ...DEFAULT_ENDPOINTS };

export function modelEndpoints(): ModelEndpoints {
  return current;
}

/** Replaces some addresses; with no argument, restores the defaults. */
export function overrideModelEndpoints(overrides?: Partial<ModelEndpoints>): void {
  current = overrides ? { ...current, ...overrides } : { ...DEFAULT_ENDPOINTS };
}

const ENDPOINT_NAMES = Object.keys(DEFAULT_ENDPOINTS) as (keyof ModelEndpoints)[];

/**
 * Takes the addresses a test pointed at loopback fakes; the backend reads them from its
 * environment. A failure leaves the addresses as they are.
 */
export async function loadEndpointOverrides(): Promise<void> {
  try {
    const answer = await invokeOptional<Record<string, unknown>>('interface_endpoint_overrides');
    const overrides: Partial<ModelEndpoints> = {};
    for (const name of ENDPOINT_NAMES) {
      const url = answer?.[name];
      if (typeof url === 'string' && url !== '') overrides[name] = url;
    }
    if (Object.keys(overrides).length > 0) overrideModelEndpoints(overrides);
  } catch (error) {
    console.error('[app] failed to read endpoint overrides', error);
  }
}
