// The service update notice as the title bar shows it: the notice document from the asset host,
// the targets from the backend, and each update's progress as the backend reports it.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { modelEndpoints } from '../../src/models/endpoints';
import { NOTICE_DELAY_MS, ServiceUpdateNotice } from '../../src/updates/ServiceUpdateNotice';
import { TestScreen } from '../support/dom';
import { type FakeBridge, installFakeBridge } from '../support/fake-bridge';
import { connectTestModelsData, openModelsTestDb } from '../support/models-db';

let backend: FakeBridge;
let screen: TestScreen;

const dataProtection = {
  id: 'data-protection',
  kind: 'data_protection',
  name: 'Data Protection',
  install_state: 'installed',
  runtime_state: 'running',
  desired_state: 'running',
  health_state: 'healthy',
  autostart: true,
  managed: true,
  runtime_mode: 'process',
  consumer_scope: 'app',
  base_url: null,
  health_url: null,
  process_name: null,
  install_path: null,
  data_path: null,
  version: '1.0.0',
  capabilities: { update: true },
  config: {},
  metadata: {},
  last_error: null,
};
const outputTrimming = {
  supported: true,
  installed: true,
  installed_version: '0.20.0',
  latest_version: null,
  update_available: false,
  error: null,
};

beforeEach(() => {
  localStorage.clear();
  backend = installFakeBridge();
  connectTestModelsData(openModelsTestDb());
  const noticeUrl = `${modelEndpoints().assetServer.replace(/\/+$/, '')}/app/latest/service-updates.json`;
  backend.http.route = (request) =>
    request.url === noticeUrl
      ? { status: 200, headers: [['content-type', 'application/json']], chunks: ['{"revision":1}'] }
      : { status: 404, chunks: ['not found'] };
  backend.commands.set('list_managed_services', () => [dataProtection]);
  backend.commands.set('computer_use_status', () => ({ supported: false, installed: false, version: null }));
  backend.commands.set('context_saver_get_status', () => outputTrimming);
  screen = new TestScreen();
});

afterEach(() => {
  vi.useRealTimers();
  screen.unmount();
  backend.uninstall();
});

/** The notice five seconds after it mounted, once its targets are read. */
async function showNotice() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  screen.render(<ServiceUpdateNotice />);
  await act(() => vi.advanceTimersByTimeAsync(NOTICE_DELAY_MS));
  vi.useRealTimers();
  for (let round = 0; round < 100 && !screen.text.includes('Output Trimming'); round++) await screen.settle(5);
  expect(screen.text).toContain('Service updates');
}

const status = (service: string) =>
  screen.container.querySelector(`[data-service="${service}"] [role="status"]`)?.textContent;

describe('updating a service from the notice', () => {
  it.each([
    {
      service: 'data-protection',
      command: 'control_managed_service',
      report: ['managed-service:progress', { service_id: 'data-protection', stage: 'download', progress: 0.5, message: 'Downloading privacy model' }],
      others: [
        ['managed-service:progress', { service_id: 'semantic-search', stage: 'download', progress: 0.9, message: 'Indexing' }],
        ['context-saver:progress', { stage: 'download', progress: 0.3, message: 'Setting this up… 12%' }],
      ],
      shown: 'Downloading privacy model 50 %',
      answer: { service_id: 'data-protection', action: 'update', provider_type: null, message: 'Data Protection is up to date.', service: dataProtection },
      done: 'Data Protection is up to date.',
    },
    {
      service: 'context-saver',
      command: 'context_saver_install_or_update',
      report: ['context-saver:progress', { stage: 'download', progress: 0.53, message: 'Setting this up… 42%' }],
      others: [['managed-service:progress', { service_id: 'data-protection', stage: 'download', progress: 0.9, message: 'Downloading privacy model' }]],
      shown: 'Setting this up… 42%',
      answer: outputTrimming,
      done: 'Output Trimming is up to date.',
    },
  ] as const)('shows the progress the backend reports for $service', async ({ service, command, report, others, shown, answer, done }) => {
    let finish!: (value: unknown) => void;
    backend.commands.set(command, () => new Promise((resolve) => (finish = resolve)));
    await showNotice();

    const row = screen.container.querySelector(`[data-service="${service}"]`)!;
    act(() => row.querySelector('button')!.click());
    await screen.settle();
    expect(status(service)).toBe('Updating');
    for (const [event, payload] of others) act(() => backend.emit(event, payload));
    expect(status(service)).toBe('Updating');
    act(() => backend.emit(report[0], report[1]));
    expect(status(service)).toBe(shown);

    finish(answer);
    await screen.settle();
    expect(status(service)).toBe(done);
  });
});
