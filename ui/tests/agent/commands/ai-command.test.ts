import { describe, expect, it } from 'vitest';
import { localAiStatusText, runAiCommand, type AiCommandDeps } from '../../../src/agent/commands/ai-command';
import type { LocalAiStatus } from '../../../src/models/local-runtime/local-ai-status';
import type { ManagedRecordUpdate } from '../../../src/models/local-runtime/managed-record';

const running: LocalAiStatus = {
  services: [
    {
      name: 'Local AI',
      provider_type: 'openai',
      running: true,
      endpoint: 'http://127.0.0.1:11454',
      models: ['tiny.gguf'],
    },
  ],
  has_binary: true,
  default_provider_type: 'llamacpp',
  hardware: { cpu_name: 'Ryzen 7', memory_gb: 15.6, gpu_names: ['Radeon 780M'] },
};

function deps(models: () => Promise<number>) {
  const actions: string[] = [];
  const records: ManagedRecordUpdate[] = [];
  const ai: AiCommandDeps = {
    detect: async () => running,
    listModels: async () => ({
      provider_type: 'llamacpp',
      models: Array.from({ length: await models() }, (_, i) => ({
        id: `m${i}.gguf`,
        size_bytes: 1,
        path: null,
      })),
    }),
    async control(action) {
      actions.push(action);
      return { action, provider_type: 'llamacpp', message: 'Local AI is running.', status: running };
    },
    record: async (_status, update) => void records.push(update),
  };
  return { ai, actions, records };
}

describe('/ai', () => {
  it('answers the status of the managed runtime with the computer', async () => {
    const { ai, records } = deps(async () => 2);
    expect(await runAiCommand(ai, '')).toBe(
      'Service: Local AI\nState: Running\nEngine: Installed\nModels: 2 installed\n' +
        'Computer: Ryzen 7 - 16 GB memory - Radeon 780M',
    );
    expect(records).toEqual([{ source: 'slash_ai_status' }]);
  });

  it('runs a control, answers its message before the status and records the runtime', async () => {
    const { ai, actions, records } = deps(async () => {
      throw new Error('no listing');
    });
    expect(await runAiCommand(ai, ' Start ')).toBe(
      'Local AI is running.\n\nService: Local AI\nState: Running\nEngine: Installed\n' +
        'Computer: Ryzen 7 - 16 GB memory - Radeon 780M',
    );
    await runAiCommand(ai, 'stop');
    expect(actions).toEqual(['start', 'stop']);
    expect(records).toEqual([
      {
        source: 'slash_ai_control',
        metadata: { action: 'start' },
        installState: 'installed',
        runtimeState: 'running',
        desiredState: 'running',
        autostart: true,
      },
      { source: 'slash_ai_control', metadata: { action: 'stop' }, runtimeState: 'stopped' },
    ]);
  });

  it('answers the usage for any other argument and starts nothing', async () => {
    const { ai, actions } = deps(async () => 0);
    expect(await runAiCommand(ai, 'reboot')).toBe(
      'Use `/ai status`, `/ai start`, `/ai stop`, `/ai restart`, or `/ai repair`.',
    );
    expect(actions).toEqual([]);
  });

  it('says when the runtime is not running elsewhere than its own port', () => {
    const elsewhere = {
      ...running,
      services: [{ ...running.services[0]!, endpoint: 'http://127.0.0.1:11434' }],
      hardware: { memory_gb: 7.46 },
    };
    expect(localAiStatusText(elsewhere, 0)).toBe(
      'Service: Local AI\nState: Not running\nEngine: Installed\nModels: None installed\n' +
        'Computer: Unknown processor - 7.5 GB memory - No GPU detected',
    );
  });
});
