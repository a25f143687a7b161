import { describe, expect, it } from 'vitest';
import { readAppTarget, readExtensionSection } from '../../src/extensions/runtime/services/navigation';

describe('app navigation for extensions', () => {
  it.each([
    ['extension.logs', { screen: 'extensions', section: 'logs' }],
    [{ target: 'settings.providers' }, { screen: 'settings', section: 'settings.providers' }],
  ])('%j opens %j', (raw, destination) => expect(readAppTarget(raw)).toEqual(destination));

  it.each(['extension.secrets', 'chat', 42])('refuses %j', (raw) => {
    expect(() => readAppTarget(raw)).toThrow('App navigation needs a supported target.');
  });

  it('opens the details unless another known section is asked for', () => {
    expect(readExtensionSection(undefined)).toBe('details');
    expect(readExtensionSection({ section: 'jobs' })).toBe('jobs');
    expect(() => readExtensionSection({ section: 'files' })).toThrow('App navigation needs a supported target.');
  });
});
