import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { networkGuardArgs } from '../../src/security/security-policies';
import {
  describeError,
  flushLogRecords,
  LOG_BATCH_DELAY_MS,
  logger,
  sanitizeLogValue,
} from '../../src/lib/logger';
import { invokeOptional } from '../../src/lib/optional-command';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;

beforeEach(() => {
  backend = installFakeBridge();
});

describe('log context', () => {
  it('redacts sensitive keys at any depth, whatever their case', () => {
    expect(
      sanitizeLogValue({
        Authorization: 'Bearer x',
        nested: { recoveryKey: 'k', list: [{ Token: 't', keep: 1 }] },
        input: { api_key: 'sk-1', apiKey: 'sk-2' },
        provider: 'anthropic',
      }),
    ).toEqual({
      Authorization: '[REDACTED]',
      nested: { recoveryKey: '[REDACTED]', list: [{ Token: '[REDACTED]', keep: 1 }] },
      input: { api_key: '[REDACTED]', apiKey: '[REDACTED]' },
      provider: 'anthropic',
    });
  });

  it('cuts long texts at 8000 characters', () => {
    const long = 'x'.repeat(8001);
    expect(sanitizeLogValue({ detail: long })).toEqual({ detail: `${'x'.repeat(8000)}…` });
    expect(sanitizeLogValue('y'.repeat(8000))).toBe('y'.repeat(8000));
  });

  it('describes errors and other thrown values', () => {
    const error = new TypeError('bad');
    expect(describeError(error)).toEqual({ name: 'TypeError', message: 'bad', stack: error.stack });
    expect(describeError('plain')).toEqual({ value: 'plain' });
    expect(sanitizeLogValue({ cause: error })).toEqual({ cause: describeError(error) });
  });
});

describe('logger', () => {
  afterEach(() => {
    flushLogRecords();
    vi.useRealTimers();
  });

  it('sends the records of a moment together through app_log_events', () => {
    vi.useFakeTimers();
    logger.warn('cloud-sync.sync', 'pull_failed', 'Pull failed.', { password: 'p', attempt: 2 });
    logger.info('chat.view', 'opened', 'Opened.');
    expect(backend.callsOf('app_log_events')).toEqual([]);
    vi.advanceTimersByTime(LOG_BATCH_DELAY_MS);
    expect(backend.callsOf('app_log_events')).toEqual([
      {
        entries: [
          {
            level: 'WARN',
            target: 'cloud-sync.sync',
            event: 'pull_failed',
            message: 'Pull failed.',
            context: { password: '[REDACTED]', attempt: 2 },
          },
          { level: 'INFO', target: 'chat.view', event: 'opened', message: 'Opened.', context: {} },
        ],
      },
    ]);
    logger.error('app', 'late', 'Late.');
    vi.advanceTimersByTime(LOG_BATCH_DELAY_MS);
    expect(backend.callsOf('app_log_events')).toHaveLength(2);
    expect(backend.callsOf('app_log_event')).toEqual([]);
  });

  it('keeps the context as it was when the record was made', () => {
    const context = { attempt: 1 };
    logger.info('app', 'x', 'y', context);
    context.attempt = 2;
    flushLogRecords();
    expect(backend.callsOf('app_log_events')).toEqual([
      { entries: [{ level: 'INFO', target: 'app', event: 'x', message: 'y', context: { attempt: 1 } }] },
    ]);
  });

  it('sends what it holds when the page goes away', () => {
    logger.info('app', 'closing', 'Closing.');
    window.dispatchEvent(new Event('pagehide'));
    expect(backend.callsOf('app_log_events')).toHaveLength(1);
  });

  it('ignores a failing log call and a page without the bridge', () => {
    backend.commands.set('app_log_events', () => {
      throw 'log file unavailable';
    });
    logger.error('app', 'x', 'y');
    expect(() => flushLogRecords()).not.toThrow();
    delete window.__TARN_IPC__;
    logger.info('app', 'x', 'y');
    expect(() => flushLogRecords()).not.toThrow();
  });
});

describe('invokeOptional', () => {
  it('answers undefined for a command the backend lacks and logs that once', async () => {
    const guardArgs = networkGuardArgs(null);
    await expect(invokeOptional('set_network_guard_config', guardArgs)).resolves.toBeUndefined();
    await expect(invokeOptional('set_network_guard_config', guardArgs)).resolves.toBeUndefined();
    flushLogRecords();
    const logged = backend
      .callsOf('app_log_events')
      .flatMap((args) => (args.entries as { message: string }[]).map((entry) => entry.message));
    expect(logged).toEqual(['Command set_network_guard_config not found']);
  });

  it('passes every other failure on', async () => {
    backend.commands.set('set_sender_group_policy', () => {
      throw 'invalid args `groups` for command `set_sender_group_policy`: expected a list';
    });
    await expect(invokeOptional('set_sender_group_policy', { groups: [] })).rejects.toMatch(/invalid args/);
  });
});
