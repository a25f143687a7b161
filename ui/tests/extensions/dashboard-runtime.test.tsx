// The Extensions dashboard shows the log a running extension writes.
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
});
