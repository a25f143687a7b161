import { describe, expect, it } from 'vitest';
import type { ManagedServiceSnapshot } from '../../src/models/managed-service-rows';
import {
  offeredActions,
  stateWord,
  statusWords,
} from '../../src/models/managed-services/service-actions';

const ALL_SEVEN = {
  start: true,
  stop: true,
  restart: true,
  remove: true,
  update: true,
  health_check: true,
  configure: true,
};

const service = (capabilities: Record<string, boolean>, install_state = 'installed') =>
  ({ id: 'vuvaviz', capabilities, install_state }) as unknown as ManagedServiceSnapshot;

const snapshot = (install_state: string, runtime_state: string, health_state: string) =>
  ({ id: 'web-search', install_state, runtime_state, health_state }) as ManagedServiceSnapshot;

describe('managed service actions', () => {
  it('offer only the actions whose capability is set, in a fixed order', () => {
    const offered = offeredActions(
      service({ start: false, stop: true, restart: true, remove: false, update: true, health_check: true, configure: true }),
    );
    expect(offered.map((entry) => entry.label)).toEqual(['Stop', 'Restart', 'Install or update', 'Check health']);
  });

  it.each([
    ['installed', ['Start', 'Stop', 'Restart', 'Install or update', 'Check health', 'Remove']],
    ['error', ['Start', 'Stop', 'Restart', 'Install or update', 'Check health', 'Remove']],
    ['not_installed', ['Install or update']],
    ['removed', ['Install or update']],
  ])('offer for a service %s with every capability: %j', (install, labels) => {
    expect(offeredActions(service(ALL_SEVEN, install)).map((entry) => entry.label)).toEqual(labels);
  });

  it('offer nothing for a service without capabilities', () => {
    expect(offeredActions({ id: 'x' } as unknown as ManagedServiceSnapshot)).toEqual([]);
  });

  it.each([
    ['not_installed', 'Not installed'],
    ['unhealthy', 'Unhealthy'],
    ['something_new', 'something_new'],
  ])('read %s as %s', (state, word) => {
    expect(stateWord(state)).toBe(word);
  });

  it.each([
    [snapshot('not_installed', 'stopped', 'unknown'), ['Not installed']],
    [snapshot('removed', 'stopped', 'unknown'), ['Removed']],
    [snapshot('installed', 'stopped', 'unknown'), ['Installed', 'Stopped', 'Unknown']],
    [snapshot('installed', 'running', 'healthy'), ['Installed', 'Running', 'Healthy']],
    [snapshot('error', 'error', 'unhealthy'), ['Error', 'Error', 'Unhealthy']],
  ])('give the status words of %o', (given, words) => {
    expect(statusWords(given).map((entry) => entry.word)).toEqual(words);
  });
});
