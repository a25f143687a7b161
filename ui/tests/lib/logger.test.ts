import { beforeEach, describe, expect, it } from 'vitest';
import { networkGuardArgs } from '../../src/app/security-policies';
import { describeError, logger, sanitizeLogValue } from '../../src/lib/logger';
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
        provider: 'anthropic',
      }),
    ).toEqual({
      Authorization: '[REDACTED]',
      nested: { recoveryKey: '[REDACTED]', list: [{ Token: '[REDACTED]', keep: 1 }] },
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
  it('sends one entry through app_log_event and ignores its failure', async () => {
    logger.warn('cloud-sync.sync', 'pull_failed', 'Pull failed.', { password: 'p', attempt: 2 });
    expect(backend.callsOf('app_log_event')).toEqual([
      {
        entry: {
          level: 'WARN',
          target: 'cloud-sync.sync',
          event: 'pull_failed',
          message: 'Pull failed.',
          context: { password: '[REDACTED]', attempt: 2 },
        },
      },
    ]);
    backend.commands.set('app_log_event', () => {
      throw 'log file unavailable';
    });
    expect(() => logger.error('app', 'x', 'y')).not.toThrow();
    delete window.__TARN_IPC__;
    expect(() => logger.info('app', 'x', 'y')).not.toThrow();
  });
});

describe('invokeOptional', () => {
  it('answers undefined for a command the backend lacks and logs that once', async () => {
    const guardArgs = networkGuardArgs(null);
    await expect(invokeOptional('set_network_guard_config', guardArgs)).resolves.toBeUndefined();
    await expect(invokeOptional('set_network_guard_config', guardArgs)).resolves.toBeUndefined();
    const logged = backend.callsOf('app_log_event').map((args) => (args.entry as { message: string }).message);
    expect(logged).toEqual(['Command set_network_guard_config not found']);
  });

  it('passes every other failure on', async () => {
    backend.commands.set('set_sender_group_policy', () => {
      throw 'invalid args `groups` for command `set_sender_group_policy`: expected a list';
    });
    await expect(invokeOptional('set_sender_group_policy', { groups: [] })).rejects.toMatch(/invalid args/);
  });
});
