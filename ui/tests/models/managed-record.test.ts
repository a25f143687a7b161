import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectModelsData } from '../../src/models/data-access';
import type {
  LocalAiStatus,
  LocalServiceStatus,
} from '../../src/models/local-runtime/local-ai-status';
import {
  recordManagedRuntime,
  type ManagedRecordUpdate,
} from '../../src/models/local-runtime/managed-record';
import { managedRuntimeOfService } from '../../src/models/local-runtime/runtime-definitions';
import {
  connectTestModelsData,
  openModelsTestDb,
  rows,
  type TestModelsDb,
} from '../support/models-db';

const HARDWARE = { cpu_name: 'Test CPU', memory_gb: 32, gpu_names: [] };

function service(provider_type: string, endpoint: string, running = true): LocalServiceStatus {
  return { name: provider_type, provider_type, running, endpoint, models: ['llama3.2:latest'] };
}

function status(overrides: Partial<LocalAiStatus> = {}): LocalAiStatus {
  return {
    services: [service('ollama', 'http://localhost:11434/')],
    has_binary: true,
    default_provider_type: 'ollama',
    hardware: HARDWARE,
    ...overrides,
  };
}

const STATE_COLUMNS =
  'SELECT id, install_state, runtime_state, health_state, desired_state, autostart ' +
  'FROM managed_services';

let db: TestModelsDb;

beforeEach(() => {
  db = openModelsTestDb();
  connectTestModelsData(db);
});

afterEach(() => {
  connectModelsData(null);
  vi.restoreAllMocks();
});

const record = (current: LocalAiStatus, update: Partial<ManagedRecordUpdate> = {}) =>
  recordManagedRuntime(current, { source: 'test', ...update });

describe('the managed runtime a detected service belongs to', () => {
  it.each([
    ['ollama', 'http://localhost:11434/', 'ollama'],
    ['openai', 'http://localhost:11454/', 'llamacpp'],
    ['openai', 'http://127.0.0.1:11973', 'mlx'],
    ['mlx', 'http://127.0.0.1:8080', 'mlx'],
    ['ollama', 'http://gpu-box.test:11434', 'ollama'],
    ['openai', 'http://127.0.0.1:8080/v1', null],
    ['openai', 'https://llm.example.test/v1', null],
  ])('%s at %s: %s', (type, endpoint, runtime) => {
    expect(managedRuntimeOfService(type, endpoint)).toBe(runtime);
  });
});

describe('recording a managed local runtime', () => {
  it.each([
    {
      case: 'the default runtime installed and answering at its address',
      status: status(),
      update: {},
      row: ['local-ai-ollama', 'installed', 'running', 'healthy', 'running', 1],
    },
    {
      case: 'the default runtime installed but not answering',
      status: status({ services: [service('ollama', 'http://127.0.0.1:11434', false)] }),
      update: {},
      row: ['local-ai-ollama', 'installed', 'stopped', 'unhealthy', 'running', 1],
    },
    {
      case: 'a service of another kind at the runtime address',
      status: status({
        default_provider_type: 'llamacpp',
        services: [service('ollama', 'http://127.0.0.1:11454')],
      }),
      update: {},
      row: ['local-ai-llamacpp', 'installed', 'stopped', 'unhealthy', 'running', 1],
    },
    {
      case: 'a running runtime whose program belongs to another default',
      status: status({ default_provider_type: 'llamacpp' }),
      update: { runtime: 'ollama' as const },
      row: ['local-ai-ollama', 'not_installed', 'stopped', 'unknown', 'stopped', 1],
    },
    {
      case: 'no program installed',
      status: status({ has_binary: false }),
      update: {},
      row: ['local-ai-ollama', 'not_installed', 'stopped', 'unknown', 'stopped', 1],
    },
    {
      case: 'installed without autostart in the description',
      status: status({
        services: [],
        managed_service: { provider_type: 'ollama', autostart: false },
      }),
      update: {},
      row: ['local-ai-ollama', 'installed', 'stopped', 'unhealthy', 'stopped', 0],
    },
    {
      case: 'a runtime said to be starting',
      status: status({ has_binary: false }),
      update: { runtimeState: 'starting' },
      row: ['local-ai-ollama', 'not_installed', 'starting', 'unknown', 'running', 1],
    },
    {
      case: 'states given by the caller',
      status: status({ has_binary: false, services: [] }),
      update: {
        installState: 'installed',
        runtimeState: 'running',
        desiredState: 'running',
        autostart: true,
      },
      row: ['local-ai-ollama', 'installed', 'running', 'healthy', 'running', 1],
    },
    {
      case: 'a health given by the caller',
      status: status(),
      update: { healthState: 'degraded', autostart: false },
      row: ['local-ai-ollama', 'installed', 'running', 'degraded', 'running', 0],
    },
  ])('$case', async ({ status: current, update, row }) => {
    await record(current, update);
    expect(db.raw.exec(STATE_COLUMNS)[0]?.values).toEqual([row]);
  });

  it('names the runtime as the description of its own type says, and ignores another', async () => {
    const description = {
      id: 'local-ai-ollama-custom',
      name: 'Own Ollama',
      provider_type: 'ollama',
      base_url: 'http://127.0.0.1:12000',
      health_url: 'http://127.0.0.1:12000/api/tags',
      process_name: 'ollama-serve',
      install_path: '/opt/ollama',
      version: '0.5.1',
    };
    await record(
      status({
        services: [service('ollama', 'http://localhost:12000')],
        managed_service: description,
      }),
    );
    await record(status({ managed_service: { ...description, provider_type: 'mlx' } }));
    expect(
      rows(
        db,
        `SELECT id, kind, name, base_url, health_url, process_name, install_path, version,
           runtime_state FROM managed_services ORDER BY id`,
      ),
    ).toEqual([
      {
        id: 'local-ai-ollama',
        kind: 'local_ai',
        name: 'Local AI - Ollama',
        base_url: 'http://127.0.0.1:11434',
        health_url: 'http://127.0.0.1:11434/api/tags',
        process_name: 'ollama',
        install_path: null,
        version: null,
        runtime_state: 'running',
      },
      {
        id: 'local-ai-ollama-custom',
        kind: 'local_ai',
        name: 'Own Ollama',
        base_url: 'http://127.0.0.1:12000',
        health_url: 'http://127.0.0.1:12000/api/tags',
        process_name: 'ollama-serve',
        install_path: '/opt/ollama',
        version: '0.5.1',
        runtime_state: 'running',
      },
    ]);
  });

  it('keeps the stored desired state and autostart unless they are given', async () => {
    db.raw.run(
      `INSERT INTO managed_services (id, kind, name, desired_state, autostart, created_at)
       VALUES ('local-ai-ollama', 'local_ai', 'Old', 'stopped', 0, '2024-01-01T00:00:00.000Z')`,
    );
    const stored = () =>
      rows(
        db,
        'SELECT name, runtime_state, desired_state, autostart, created_at FROM managed_services',
      );

    await record(status());
    expect(stored()).toEqual([
      {
        name: 'Local AI - Ollama',
        runtime_state: 'running',
        desired_state: 'stopped',
        autostart: 0,
        created_at: '2024-01-01T00:00:00.000Z',
      },
    ]);

    await record(status(), { desiredState: 'running' });
    expect(stored()[0]).toMatchObject({ desired_state: 'running', autostart: 0 });

    await record(status(), { autostart: true });
    expect(stored()[0]).toMatchObject({ desired_state: 'running', autostart: 1 });
  });

  it('adds to the stored config and writes the metadata afresh', async () => {
    db.raw.run(
      `INSERT INTO managed_services (id, kind, name, config_json, metadata_json)
       VALUES ('local-ai-ollama', 'local_ai', 'x',
         '{"engine":"stale","selected_model":"qwen3:8b","models_path":"/m"}', '{"stale":true}')`,
    );
    const stored = () => {
      const [row] = rows(db, 'SELECT config_json, metadata_json FROM managed_services');
      return {
        config: JSON.parse(String(row?.config_json)),
        metadata: JSON.parse(String(row?.metadata_json)),
      };
    };

    await record(status(), { source: 'slash_ai_control', metadata: { action: 'restart' } });
    expect(stored()).toEqual({
      config: {
        engine: 'ollama',
        provider_type: 'ollama',
        selected_model: 'qwen3:8b',
        models_path: '/m',
      },
      metadata: {
        action: 'restart',
        source: 'slash_ai_control',
        hardware: HARDWARE,
        models: ['llama3.2:latest'],
      },
    });

    await record(status({ services: [] }), { selectedModel: 'gemma3:4b' });
    expect(stored()).toEqual({
      config: {
        engine: 'ollama',
        provider_type: 'ollama',
        selected_model: 'gemma3:4b',
        models_path: '/m',
      },
      metadata: { source: 'test', hardware: HARDWARE, models: [] },
    });
  });

  it('starts from an empty config when the stored one is not an object', async () => {
    db.raw.run(
      `INSERT INTO managed_services (id, kind, name, config_json)
       VALUES ('local-ai-ollama', 'local_ai', 'x', '[1, 2]')`,
    );
    await record(status());
    const [row] = rows(db, 'SELECT config_json FROM managed_services');
    expect(JSON.parse(String(row?.config_json))).toEqual({
      engine: 'ollama',
      provider_type: 'ollama',
    });
  });

  it('stamps installation, health check and start or stop when they happen', async () => {
    const stamps = () =>
      rows(
        db,
        `SELECT installed_at IS NOT NULL AS installed, last_seen_at IS NOT NULL AS seen,
           last_health_checked_at IS NOT NULL AS checked, last_started_at IS NOT NULL AS started,
           last_stopped_at IS NOT NULL AS stopped FROM managed_services`,
      )[0];

    await record(status({ has_binary: false }));
    expect(stamps()).toEqual({ installed: 0, seen: 1, checked: 1, started: 0, stopped: 1 });

    db.raw.run('UPDATE managed_services SET last_stopped_at = NULL');
    await record(status());
    expect(stamps()).toEqual({ installed: 1, seen: 1, checked: 1, started: 1, stopped: 0 });

    await record(status(), { runtimeState: 'stopped' });
    expect(stamps()).toEqual({ installed: 1, seen: 1, checked: 1, started: 1, stopped: 1 });
  });

  it('only logs a failure and writes nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);

    await record(status({ default_provider_type: undefined }));
    db.failNext('INSERT INTO managed_services');
    await record(status());

    expect(warn.mock.calls.map(([message]) => message)).toEqual([
      'Failed to update managed local AI service record',
      'Failed to update managed local AI service record',
    ]);
    expect(String(warn.mock.calls[0]?.[1])).toContain('no managed local AI runtime');
    expect(rows(db, 'SELECT id FROM managed_services')).toEqual([]);
  });
});
