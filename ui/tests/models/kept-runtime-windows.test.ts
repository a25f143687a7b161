import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { keptRuntimeWindows } from '../../src/models/budget/kept-runtime-windows';
import { resolvePromptBudget } from '../../src/models/budget/resolve-prompt-budget';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { providerRecord } from '../support/provider-records';

describe('the runtime windows kept for sends', () => {
  let bridge: FakeBridge;
  let slotContext = 6_000;
  let clock = 0;

  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.commands.set('list_managed_local_ai_services', () => []);
    bridge.http.route = (request) =>
      request.url.endsWith('/slots')
        ? { chunks: [JSON.stringify([{ n_ctx: slotContext }])] }
        : { status: 404, chunks: [] };
    slotContext = 6_000;
    clock = 0;
  });
  afterEach(() => bridge.uninstall());

  const llama = providerRecord({ name: 'llama', baseUrl: 'http://127.0.0.1:8080' });
  const windowOf = async (probe: ReturnType<typeof keptRuntimeWindows>, model = 'm') =>
    (await resolvePromptBudget(llama, model, probe)).contextWindowTokens;

  it('asks the runtime once a minute per model and answers what it said meanwhile', async () => {
    const probe = keptRuntimeWindows(undefined, () => clock);
    expect(await windowOf(probe)).toBe(6_000);
    const asked = bridge.http.requests.length;
    expect(asked).toBeGreaterThan(0);

    slotContext = 9_000;
    clock = 59_999;
    expect(await windowOf(probe)).toBe(6_000);
    expect(bridge.http.requests.length).toBe(asked);

    expect(await windowOf(probe, 'other')).toBe(9_000);
    expect(bridge.http.requests.length).toBe(2 * asked);

    clock = 60_000;
    expect(await windowOf(probe)).toBe(9_000);
    expect(bridge.http.requests.length).toBe(3 * asked);
  });

  it('keeps that no runtime answered, and asks each address on its own', async () => {
    bridge.http.route = () => ({ status: 404, chunks: [] });
    const probe = keptRuntimeWindows(undefined, () => clock);
    const unknown = await resolvePromptBudget(llama, 'm', probe);
    expect(unknown.sourceDetail).toBe('OpenAI-compatible local fallback (runtime context unknown)');
    const asked = bridge.http.requests.length;
    await resolvePromptBudget(llama, 'm', probe);
    expect(bridge.http.requests.length).toBe(asked);

    const other = providerRecord({ name: 'llama', baseUrl: 'http://127.0.0.1:8081' });
    await resolvePromptBudget(other, 'm', probe);
    expect(bridge.http.requests.length).toBe(2 * asked);
  });
});
