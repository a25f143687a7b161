// The Data Protection section while its model downloads: Stop ends the install through the
// backend's cancel, and the section reads the stopped state rather than a failure.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';

let backend: FakeBridge;
let screen: TestScreen;

beforeEach(() => {
  backend = installFakeBridge();
  backend.sqlite.run('CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)');
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  backend.uninstall();
});

const service = {
  id: 'data-protection',
  install_state: 'not_installed',
  runtime_state: 'stopped',
  health_state: 'unknown',
  last_error: null,
};

describe('stopping the Data Protection install', () => {
  it('asks the backend to cancel and shows the stopped install without a failure', async () => {
    let endInstall!: (error: string) => void;
    backend.commands.set('data_protection_status', () => ({ ready: false, service }));
    backend.commands.set('control_managed_service', (args) => {
      if (args.action === 'update') {
        return new Promise((_resolve, reject) => (endInstall = reject));
      }
      endInstall('Model setup stopped.');
      return { service_id: 'data-protection', action: 'cancel', message: 'Model setup will stop.', service };
    });
    vi.resetModules();
    const { useSettingsStore } = await import('../../src/data/settings-store');
    const { DataProtectionSettings } = await import('../../src/data-protection/DataProtectionSettings');
    await useSettingsStore.getState().loadSettings();
    screen.render(<DataProtectionSettings />);
    await screen.settle();

    screen.click('Install');
    await screen.settle();
    act(() =>
      backend.emit('managed-service:progress', {
        service_id: 'data-protection',
        stage: 'download',
        message: 'Downloading privacy model',
        progress: 0.4,
      }),
    );
    screen.click('Stop');
    await screen.settle();

    expect(backend.callsOf('control_managed_service').map((call) => call.action)).toEqual(['update', 'cancel']);
    const outcome = [...screen.container.querySelectorAll('p')].find((p) => p.textContent === 'Model setup stopped.');
    expect(outcome?.className).toBe('muted');
    expect(screen.container.querySelector('.warning')).toBeNull();
    expect(screen.container.querySelector('.managed-service-progress')).toBeNull();
  });
});
