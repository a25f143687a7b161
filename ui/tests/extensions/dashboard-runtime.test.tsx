// The Extensions dashboard and a running extension see the same log and the same settings.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { freshModules, prepareLikeBackend } from '../support/app-db';
import { TestScreen } from '../support/dom';
import { installFakeBridge } from '../support/fake-bridge';
import { MemoryContext, recordWith } from './runtime-support';

const settingsContribution = {
  contributes: {
    settings: [
      {
        id: 'main',
        title: 'Notes',
        schema: { type: 'object', properties: { city: { type: 'string', title: 'City' }, refresh: { type: 'integer', default: 30 } } },
      },
    ],
  },
};

let screen: TestScreen;

beforeEach(() => {
  prepareLikeBackend(installFakeBridge());
  screen = new TestScreen();
});

afterEach(() => screen.unmount());

// A host API over the application's settings table, as the window runs it.
async function windowModules() {
  await freshModules();
  const { appSettings } = await import('../../src/extensions/runtime/app-settings');
  const { createExtensionHostApi } = await import('../../src/extensions/runtime/host-dispatcher');
  const record = recordWith({ 'settings.provide': 'granted' }, settingsContribution);
  const context = new MemoryContext(record);
  context.settings = appSettings as MemoryContext['settings'];
  return { record, api: createExtensionHostApi(context) };
}

describe('the dashboard and the runtime', () => {
  it("lists in the dashboard's Logs what the runtime logged", async () => {
    const { record, api } = await windowModules();
    await api.call('diagnostics.refused', ['fetch']);
    await api.call('diagnostics.refused', ['WebSocket']);
    const { ExtensionLog } = await import('../../src/extensions/ExtensionLog');
    screen.render(<ExtensionLog id={record.id} area="logs" />);
    await screen.settle();
    const lines = [...screen.container.querySelectorAll('li')].map((line) => [line.dataset.level, line.lastChild?.textContent]);
    expect(lines).toEqual([
      ['warn', 'WebSocket is not available to Vesk Tarn extensions.'],
      ['warn', 'fetch is not available to Vesk Tarn extensions.'],
    ]);

    screen.render(<ExtensionLog id={`${record.id}.other`} area="logs" />);
    await screen.settle();
    expect(screen.text).toContain('Nothing recorded yet.');
  });

  it("lists in the dashboard's Activity what the extension did", async () => {
    const { record, api } = await windowModules();
    await api.call('settings.patch', [{ city: 'Oslo' }]);
    const { ExtensionLog } = await import('../../src/extensions/ExtensionLog');
    screen.render(<ExtensionLog id={record.id} area="activity" />);
    await screen.settle();
    expect(screen.container.querySelector('li')?.textContent).toContain('Changed its settings');
  });

  it('answers settings.get with what the form saved, and shows in the form what the extension set', async () => {
    const { record, api } = await windowModules();
    const { SettingsPanel } = await import('../../src/extensions/settings/SettingsPanel');
    screen.render(<SettingsPanel record={record} />);
    await screen.settle();
    screen.type('extension-setting-city', 'Bergen');
    screen.click('Save settings');
    await screen.settle();
    expect(screen.text).toContain('Settings saved Notes settings were saved.');
    expect(await api.call('settings.get', [])).toEqual({ city: 'Bergen', refresh: 30 });

    await api.call('settings.patch', [{ city: 'Oslo' }]);
    await screen.settle();
    const field = (name: string) => screen.container.querySelector<HTMLInputElement>(`[name="extension-setting-${name}"]`)!.value;
    expect([field('city'), field('refresh')]).toEqual(['Oslo', '30']);

    // A field the user is editing keeps the edit when the extension saves.
    screen.type('extension-setting-refresh', '45');
    await api.call('settings.set', [{ city: 'Tromsø', refresh: 10 }]);
    await screen.settle();
    expect([field('city'), field('refresh')]).toEqual(['Tromsø', '45']);
  });
});
