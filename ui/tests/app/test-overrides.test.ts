import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  chatContainerAgent,
  overrideChatContainerAgent,
} from '../../src/agent/assistant/chat-container-agent';
import { loadTestOverrides } from '../../src/app/test-overrides';
import {
  DEFAULT_WATCHDOG_LIMITS,
  ModelRequestWatchdog,
  overrideWatchdogLimits,
} from '../../src/models/adapters/watchdog';
import { modelEndpoints, overrideModelEndpoints } from '../../src/models/endpoints';
import { installFakeBridge } from '../support/fake-bridge';

afterEach(() => {
  overrideModelEndpoints();
  overrideWatchdogLimits();
  overrideChatContainerAgent();
  delete window.__TARN_IPC__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('test overrides from the backend', () => {
  it('takes the known addresses given as non-empty texts', async () => {
    installFakeBridge().commands.set('interface_test_overrides', () => ({
      assetServer: 'http://127.0.0.1:4100',
      openaiApi: 7,
      anthropicApi: '',
      somethingElse: 'http://127.0.0.1:1',
    }));
    await loadTestOverrides();
    expect(modelEndpoints()).toMatchObject({
      assetServer: 'http://127.0.0.1:4100',
      openaiApi: 'https://api.openai.com',
      anthropicApi: 'https://api.anthropic.com',
    });
    expect(modelEndpoints()).not.toHaveProperty('somethingElse');
  });

  it('shortens every stall limit to the one given', async () => {
    vi.useFakeTimers();
    installFakeBridge().commands.set('interface_test_overrides', () => ({ modelStallLimitMs: 2000 }));
    await loadTestOverrides();
    const reportStall = vi.fn();
    const watchdog = new ModelRequestWatchdog({ baseUrl: 'http://127.0.0.1:9', reportStall });
    vi.advanceTimersByTime(1999);
    expect(watchdog.signal.aborted).toBe(false);
    vi.advanceTimersByTime(1);
    expect(watchdog.timeoutMessage).toBe(
      'Model request timed out: no response from the provider for 2 seconds.',
    );
  });

  it.each([
    ['agent-1', 'agent-1'],
    ['', undefined],
    [7, undefined],
  ])('runs chats in the container agent %j only when it is a non-empty text', async (agent, expected) => {
    installFakeBridge().commands.set('interface_test_overrides', () => ({
      chatContainerAgentId: agent,
    }));
    await loadTestOverrides();
    expect(chatContainerAgent()).toBe(expected);
  });

  it.each([
    ['a backend without the command', undefined],
    ['a failing command', 'bridge closed'],
  ])('keeps the defaults with %s', async (_, failure) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.useFakeTimers();
    const bridge = installFakeBridge();
    if (failure) {
      bridge.commands.set('interface_test_overrides', () => {
        throw failure;
      });
    }
    await loadTestOverrides();
    expect(modelEndpoints().assetServer).toBe('https://assets.vesktarn.app');
    const watchdog = new ModelRequestWatchdog({
      baseUrl: 'https://api.example.com',
      reportStall: vi.fn(),
    });
    vi.advanceTimersByTime(DEFAULT_WATCHDOG_LIMITS.remote.responseMs - 1);
    expect(watchdog.signal.aborted).toBe(false);
    watchdog.dispose();
  });
});
