// Routing a virtual model's sends to the model its router picks.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  readRoutingDecision,
  VIRTUAL_ROUTER_TIMEOUT_MS,
  VirtualModelRouting,
  type RoutingRequest,
  type VirtualModelRouter,
} from '../../../src/agent/send/virtual-routing';
import type { ExtensionInvoker } from '../../../src/tools/extension-tools';
import { providerRecord } from '../../support/provider-records';

const providers = [
  providerRecord({ id: 'p1', name: 'One', baseUrl: '' }),
  providerRecord({ id: 'p2', name: 'Two', baseUrl: '' }),
  { ...providerRecord({ id: 'hidden', name: 'Hidden', baseUrl: '' }), hidden: true },
];

const extensionRouter: VirtualModelRouter = {
  id: 'extension:router:auto',
  label: 'Auto',
  group: 'Router',
  extension: { extensionId: 'router', command: 'pick' },
};

function routing(routers: VirtualModelRouter[], invoker: ExtensionInvoker | null) {
  return new VirtualModelRouting({
    routers: () => routers,
    invoker: () => invoker,
    providers: () => providers,
  });
}

const send = (entryId = extensionRouter.id, conversationId = 'c1') => ({
  entryId,
  conversationId,
  text: 'Hi',
  isContinuation: false,
});

afterEach(() => {
  vi.useRealTimers();
});

describe('routing a virtual model', () => {
  it.each([
    ['an entry that no longer exists', 'extension:gone', async () => ({}), 'That model choice is no longer available. Pick a model to continue.'],
    ['an answer that is not a decision', extensionRouter.id, async () => 'p1', "Auto couldn't pick a model."],
    ['a resolved answer without a model', extensionRouter.id, async () => ({ status: 'resolved', providerId: 'p1' }), "Auto couldn't pick a model."],
    ['a failing router', extensionRouter.id, async () => { throw new Error('boom'); }, "Auto couldn't pick a model."],
    ['an unresolved decision with its message', extensionRouter.id, async () => ({ status: 'unresolved', message: 'No model fits.' }), 'No model fits.'],
    ['an unresolved decision without one', extensionRouter.id, async () => ({ status: 'unresolved' }), "Auto couldn't pick a model. Pick one manually to continue."],
    ['a provider that is not set up', extensionRouter.id, async () => ({ status: 'resolved', providerId: 'p9', model: 'm' }), "Auto picked a model from a provider that isn't set up. Pick a model manually to continue."],
    ['a hidden provider', extensionRouter.id, async () => ({ status: 'resolved', providerId: 'hidden', model: 'm' }), "Auto picked a model from a provider that isn't set up. Pick a model manually to continue."],
  ])('refuses %s', async (_, entryId, answer, message) => {
    const outcome = await routing([extensionRouter], answer).route(send(entryId));
    expect(outcome).toEqual({ kind: 'refused', message });
  });

  it('refuses an extension entry while no invoker can reach its extension', async () => {
    await expect(routing([extensionRouter], null).route(send())).resolves.toEqual({
      kind: 'refused',
      message: "Auto isn't available right now.",
    });
  });

  it('gives a router 15 seconds to answer', async () => {
    vi.useFakeTimers();
    const routed = routing([extensionRouter], () => new Promise(() => undefined)).route(send());
    await vi.advanceTimersByTimeAsync(VIRTUAL_ROUTER_TIMEOUT_MS);
    await expect(routed).resolves.toEqual({
      kind: 'refused',
      message: 'Auto took too long to pick a model.',
    });
  });

  it('asks the extension with the request and routes to the provider and model it picked', async () => {
    const calls: [string, string, unknown[]][] = [];
    const invoker: ExtensionInvoker = async (extensionId, command, args) => {
      calls.push([extensionId, command, args]);
      return { status: 'resolved', providerId: 'p2', model: 'big', reason: 'Long text', usedFallback: true };
    };
    const outcome = await routing([extensionRouter], invoker).route(send());
    expect(outcome).toEqual({
      kind: 'routed',
      provider: providers[1],
      model: 'big',
      routedBy: { entryId: extensionRouter.id, entryLabel: 'Auto', reason: 'Long text', usedFallback: true },
    });
    expect(calls).toEqual([
      [
        'router',
        'pick',
        [
          {
            entryId: extensionRouter.id,
            availableProviderIds: ['p1', 'p2'],
            conversationId: 'c1',
            text: 'Hi',
            isContinuation: false,
            cachedDecision: null,
          },
        ],
      ],
    ]);
  });

  it('offers a decision back per conversation and entry, unless it was not cacheable', async () => {
    const cached: (RoutingRequest['cachedDecision'])[] = [];
    const answers = [
      { status: 'resolved', providerId: 'p1', model: 'small' },
      { status: 'resolved', providerId: 'p2', model: 'big' },
      { status: 'resolved', providerId: 'p1', model: 'small', cacheable: false },
      { status: 'resolved', providerId: 'p1', model: 'small' },
    ];
    const invoker: ExtensionInvoker = async (_, __, [request]) => {
      cached.push((request as RoutingRequest).cachedDecision);
      return answers.shift();
    };
    const router = routing([extensionRouter], invoker);
    await router.route(send());
    await router.route(send(extensionRouter.id, 'c2'));
    await router.route(send());
    await router.route(send());
    expect(cached.map((decision) => decision?.model ?? null)).toEqual([null, null, 'small', null]);
  });

  it('lets a built-in entry decide by itself', async () => {
    const builtin: VirtualModelRouter = {
      id: 'first',
      label: 'First',
      group: 'Built in',
      decide: (request) => ({
        status: 'resolved',
        providerId: request.availableProviderIds[0]!,
        model: 'm1',
        reason: 'First provider',
        usedFallback: false,
        cacheable: true,
      }),
    };
    const outcome = await routing([builtin], null).route(send('first'));
    expect(outcome).toMatchObject({ kind: 'routed', provider: providers[0], model: 'm1' });
  });

  it('reads a decision with its defaults', () => {
    expect(readRoutingDecision({ status: 'resolved', providerId: 'p', model: 'm' })).toEqual({
      status: 'resolved',
      providerId: 'p',
      model: 'm',
      reason: '',
      usedFallback: false,
      cacheable: true,
    });
    expect(readRoutingDecision({ status: 'unresolved', message: ' ' })).toEqual({
      status: 'unresolved',
      message: null,
    });
    expect(readRoutingDecision(null)).toBeNull();
  });
});
