import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectModelsData } from '../../src/models/data-access';
import { overrideModelEndpoints } from '../../src/models/endpoints';
import type { ProviderConfig } from '../../src/models/providers/provider-types';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import type { TrellinPairingGrant, TrellinPairingStart } from '../../src/trellin/trellin-commands';
import { TrellinConnect } from '../../src/trellin/TrellinConnect';
import {
  connectTrellin,
  hasTrellinProvider,
  trellinFailureMessage,
  type TrellinConnectionSteps,
} from '../../src/trellin/trellin-connection';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { connectTestModelsData, openModelsTestDb, type TestModelsDb } from '../support/models-db';

const START: TrellinPairingStart = {
  sessionId: 'session-1',
  requestId: 'pr_1',
  code: 'TRL-4001',
  expiresAt: '2030-01-01T00:05:00Z',
  baseUrl: 'http://127.0.0.1:3939',
};
const GRANT: TrellinPairingGrant = {
  object: 'vesk.trellin.pairing_grant',
  requestId: 'pr_1',
  state: 'state-1',
  runtimeBaseUrl: 'http://127.0.0.1:3939/runtime/v1',
  token: 'trellin-secret-token-42',
  tokenType: 'Bearer',
  scope: 'local',
};

function provider(change: Partial<ProviderConfig>): ProviderConfig {
  return {
    id: 'p',
    name: 'P',
    type: 'openai',
    apiKey: '',
    baseUrl: 'https://api.example.test/v1',
    metadata: null,
    sortOrder: 0,
    hidden: false,
    customModels: [],
    ...change,
  };
}

describe('connecting Vesk Trellin', () => {
  it.each([
    ['a provider of the connection', { metadata: { providerSource: 'vesk-trellin' } }, true],
    ['the preset', { metadata: { providerPreset: 'vesk-trellin' } }, true],
    ['the service address', { baseUrl: 'http://localhost:3939/' }, true],
    ['another OpenAI provider', {}, false],
    ['an Ollama provider at the address', { type: 'ollama' as const, baseUrl: 'http://127.0.0.1:3939' }, false],
  ])('counts %s as connected: %s', (_, change, expected) => {
    expect(hasTrellinProvider([provider(change)])).toBe(expected);
  });

  it.each([
    ['The request was denied in Vesk Trellin. Try again.', 'The request was denied in Vesk Trellin. Try again.'],
    ['The Trellin connection request expired. Try again.', 'The request expired. Try again.'],
    ['Too many connection requests are waiting in Vesk Trellin.', 'Too many requests are waiting in Vesk Trellin.'],
    ['Vesk Trellin was not found.', 'Open Vesk Trellin, then try again.'],
    ['Could not reach Vesk Trellin. Make sure it is open.', 'Open Vesk Trellin, then try again.'],
    ['Vesk Trellin did not return a valid approval.', 'Could not connect to Vesk Trellin. Try again.'],
  ])('shows "%s" as "%s"', (error, shown) => {
    expect(trellinFailureMessage(error)).toBe(shown);
  });

  function steps(change: Partial<TrellinConnectionSteps> = {}): TrellinConnectionSteps {
    return {
      createRequest: vi.fn(async () => START),
      finish: vi.fn(async () => GRANT),
      cancel: vi.fn(async () => undefined),
      providers: () => [],
      addProvider: vi.fn(async () => undefined),
      now: () => new Date('2026-12-29T01:00:00.000Z'),
      ...change,
    };
  }

  it('turns the grant into a provider whose key is the token', async () => {
    const flow = steps();
    const codes: string[] = [];
    await expect(connectTrellin(flow, (start) => codes.push(start.code))).resolves.toBe('connected');
    expect(codes).toEqual(['TRL-4001']);
    expect(flow.createRequest).toHaveBeenCalledWith('http://127.0.0.1:3939');
    expect(flow.finish).toHaveBeenCalledWith('session-1');
    expect(flow.addProvider).toHaveBeenCalledWith({
      name: 'Vesk Trellin',
      type: 'openai',
      apiKey: 'trellin-secret-token-42',
      baseUrl: 'http://127.0.0.1:3939/runtime/v1',
      metadata: {
        providerPreset: 'vesk-trellin',
        providerSource: 'vesk-trellin',
        runtimeBaseUrl: 'http://127.0.0.1:3939/runtime/v1',
        tokenScope: 'local',
        connectedAt: '2026-12-29T01:00:00.000Z',
      },
      hidden: false,
      customModels: [],
    });
  });

  it('adds nothing when a provider of the connection appeared meanwhile', async () => {
    const flow = steps({ providers: () => [provider({ metadata: { providerSource: 'vesk-trellin' } })] });
    await expect(connectTrellin(flow, () => undefined)).resolves.toBe('already-connected');
    expect(flow.addProvider).not.toHaveBeenCalled();
  });

  it('cancels the pending request when the approval fails', async () => {
    const flow = steps({
      finish: vi.fn(async () => {
        throw 'The request was denied in Vesk Trellin. Try again.';
      }),
      cancel: vi.fn(async () => {
        throw new Error('gone already');
      }),
    });
    await expect(connectTrellin(flow, () => undefined)).rejects.toBe(
      'The request was denied in Vesk Trellin. Try again.',
    );
    expect(flow.cancel).toHaveBeenCalledWith('session-1');
    expect(flow.addProvider).not.toHaveBeenCalled();
  });
});

describe('the Vesk Trellin offer', () => {
  let bridge: FakeBridge;
  let db: TestModelsDb;
  let screen: TestScreen;
  let approve: (grant: TrellinPairingGrant) => void = () => undefined;

  beforeEach(() => {
    bridge = installFakeBridge();
    db = openModelsTestDb();
    connectTestModelsData(db);
    overrideModelEndpoints({ trellinService: 'http://127.0.0.1:4999' });
    useProvidersStore.setState({ providers: [], persistedProviders: [], cloudPromoProvider: null, isLoaded: false });
    bridge.commands.set('trellin_detect_runtime', () => ({ name: 'vesk-trellin' }));
    bridge.commands.set('trellin_create_pairing_request', () => START);
    bridge.commands.set(
      'trellin_finish_pairing',
      () => new Promise<TrellinPairingGrant>((resolve) => (approve = resolve)),
    );
    bridge.commands.set('trellin_cancel_pairing', () => null);
    screen = new TestScreen();
  });

  afterEach(() => {
    screen.unmount();
    bridge.uninstall();
    connectModelsData(null);
    overrideModelEndpoints();
  });

  it('shows the code, then keeps the token in the keychain and never on screen', async () => {
    screen.render(<TrellinConnect connectedText="You can now use Trellin models in Tarn." />);
    await screen.settle();
    screen.click('Connect Vesk Trellin');
    await screen.settle();
    expect(screen.text).toContain('Approve in Vesk Trellin');
    expect(screen.text).toContain('Confirm the code in Vesk Trellin, then return here.');
    expect(screen.text).toContain('TRL-4001');
    approve(GRANT);
    await screen.settle(50);
    expect(screen.text).toContain('Vesk Trellin connected');
    expect(screen.text).toContain('You can now use Trellin models in Tarn.');
    expect(screen.text).not.toContain(GRANT.token);
    const [stored] = db.raw.exec('SELECT id, name, api_key, base_url FROM providers');
    expect(stored?.values.map((row) => row.slice(1))).toEqual([
      ['Vesk Trellin', null, 'http://127.0.0.1:3939/runtime/v1'],
    ]);
    expect([...bridge.secrets.values()]).toContain(GRANT.token);
  });

  it('cancels a request still waiting when the screen closes', async () => {
    screen.render(<TrellinConnect connectedText="You can continue setup." />);
    await screen.settle();
    screen.click('Connect Vesk Trellin');
    await screen.settle();
    screen.unmount();
    await screen.settle();
    expect(bridge.calls.filter((call) => call.cmd === 'trellin_cancel_pairing')).toEqual([
      expect.objectContaining({ args: { sessionId: 'session-1' } }),
    ]);
  });
});
