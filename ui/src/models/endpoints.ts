// The outside addresses the model side of the interface talks to. They are settings: tests point
// them at loopback fakes with `overrideModelEndpoints`, window tests through the backend
// (app/test-overrides).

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
  /** The Hugging Face hub the model installer searches. */
  modelHub: string;
  /** The maker's extension catalogue; its paths start with /api. */
  extensionCatalog: string;
  /** The maker's cloud account service; empty means this build has none. */
  cloudService: string;
  /** The maker's relay service for phones and linked computers (the relay's `serverUrl`). */
  relayService: string;
  /** The Vesk Trellin service on this machine. */
  trellinService: string;
}

const DEFAULT_ENDPOINTS: ModelEndpoints = {
  anthropicApi: 'https://api.anthropic.com',
  openaiApi: 'https://api.openai.com',
  openrouterApi: 'https://openrouter.ai/api/v1',
  opencodeService: 'https://opencode.ai',
  productWebPage: 'https://vesktarn.app',
  assetServer: 'https://assets.vesktarn.app',
  modelHub: 'https://huggingface.co',
  extensionCatalog: 'https://extensions.vesktarn.app',
  cloudService: 'https://cloud.vesktarn.app',
  relayService: 'https://cloud.vesktarn.app',
  trellinService: 'http://127.0.0.1:3939',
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

/** The known addresses among `overrides` that are non-empty texts. */
export function endpointOverridesFrom(overrides: Record<string, unknown>): Partial<ModelEndpoints> {
  const known: Partial<ModelEndpoints> = {};
  for (const name of ENDPOINT_NAMES) {
    const url = overrides[name];
    if (typeof url === 'string' && url !== '') known[name] = url;
  }
  return known;
}
