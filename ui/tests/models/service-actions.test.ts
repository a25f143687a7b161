import { describe, expect, it } from 'vitest';
import type { ManagedServiceSnapshot } from '../../src/models/managed-service-rows';
import { offeredActions, stateWord } from '../../src/models/managed-services/service-actions';

const service = (capabilities: Record<string, boolean>) =>
  ({ id: 'vuvaviz', capabilities }) as unknown as ManagedServiceSnapshot;

describe('managed service actions', () => {
  it('offer only the actions whose capability is set, in a fixed order', () => {
    const offered = offeredActions(
      service({ start: false, stop: true, restart: true, remove: false, update: true, health_check: true, configure: true }),
    );
    expect(offered.map((entry) => entry.label)).toEqual(['Stop', 'Restart', 'Install or update', 'Check health']);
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
});
