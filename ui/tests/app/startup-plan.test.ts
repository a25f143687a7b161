// The start plan's own stages run against a fake backend: the global shortcuts, the workspace's
// skills and the computer-use driver, each at its time, failures logged and the start going on.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runStagedStart, type StageScheduler, type StartStage } from '../../src/startup/staged-start';
import { buildStartupPlan } from '../../src/app/startup-plan';
import { useStartupStore } from '../../src/startup/startup-store';
import { getAppDb } from '../../src/data/app-db';
import { setSetting } from '../../src/data/settings';
import { useSettingsStore } from '../../src/data/settings-store';
import { useGlobalShortcutsStore } from '../../src/shortcuts/global-shortcuts-store';
import { createShortcut } from '../../src/shortcuts/shortcut-store';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const LINUX_STATUS = {
  supported: false,
  platform: 'linux',
  installed: false,
  managed: true,
  installPath: null,
  binaryPath: null,
  appPath: null,
  daemonSocketPath: null,
  version: null,
  statusMessage: 'Computer Use is available on macOS and Windows.',
};

const SKILL = {
  dirPath: '/home/user/.vesktarn/skills/notes',
  source: 'personal',
  skillContent: '---\nname: notes\ndescription: Takes notes.\n---\nWrite notes.',
  enabled: true,
};

// Every frame, timer and idle period fires at once.
const immediate: StageScheduler = {
  frame: (callback) => (callback(), () => {}),
  timeout: (callback) => (callback(), () => {}),
  idle: (callback) => (callback(), () => {}),
  now: () => 0,
};

const NAMES = ['load-global-shortcuts', 'discover-skills', 'connect-computer-use'];

/** The plan's stages with only the steps under test and the readiness flags. */
function planUnderTest(): StartStage[] {
  return buildStartupPlan().map((stage) => ({
    ...stage,
    steps: stage.steps.filter((entry) => !entry.name || NAMES.includes(entry.name)),
  }));
}

async function runPlan() {
  runStagedStart(planUnderTest(), immediate);
  for (let round = 0; round < 50; round += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

const stageOf = (name: string) =>
  buildStartupPlan().find((candidate) => candidate.steps.some((entry) => entry.name === name));

beforeEach(async () => {
  backend.commands.set('skills_list_installed', () => [SKILL]);
  backend.commands.set('computer_use_status', () => LINUX_STATUS);
  useStartupStore.getState().beginAttempt();
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

describe('the start plan', () => {
  it.each([
    { name: 'load-global-shortcuts', timing: { kind: 'frame-then-delay', delayMs: 120 } },
    { name: 'discover-skills', timing: { kind: 'idle', delayMs: 500, idleLimitMs: 2000 } },
    { name: 'connect-computer-use', timing: { kind: 'idle', delayMs: 2400, idleLimitMs: 4000 } },
  ])('runs $name at its stage', ({ name, timing }) => {
    expect(stageOf(name)?.timing).toEqual(timing);
  });

  it('loads the global shortcuts and discovers the skills, then marks skills initialised', async () => {
    await createShortcut(await getAppDb(), { scopeType: 'global', botId: null }, {
      name: 'standup',
      description: 'Daily notes',
      promptTemplate: 'Write my standup.',
    });
    await runPlan();

    expect(useGlobalShortcutsStore.getState().shortcuts.map((entry) => entry.name)).toEqual(['standup']);
    expect(backend.callsOf('skills_list_installed')).toEqual([{ workspacePath: null }]);
    expect(useStartupStore.getState().discoveredSkills.map((skill) => skill.name)).toEqual(['notes']);
    expect(useStartupStore.getState().skillsInitialized).toBe(true);
    expect(console.info).toHaveBeenCalledWith('[startup] load-global-shortcuts completed in 0ms');
    expect(console.info).toHaveBeenCalledWith('[startup] discover-skills completed in 0ms');
  });

  it('only logs a failed skill discovery and still marks skills initialised', async () => {
    const failure = new Error('skills folder unreadable');
    backend.commands.set('skills_list_installed', () => {
      throw failure;
    });
    await runPlan();

    expect(console.error).toHaveBeenCalledWith('[skills] startup discovery failed', failure);
    expect(console.info).toHaveBeenCalledWith('[startup] discover-skills completed in 0ms');
    expect(useStartupStore.getState().discoveredSkills).toEqual([]);
    expect(useStartupStore.getState().skillsInitialized).toBe(true);
  });

  it('leaves the computer-use driver alone while the setting is off', async () => {
    await runPlan();

    expect(backend.callsOf('computer_use_status')).toEqual([]);
    expect(console.info).toHaveBeenCalledWith('[startup] connect-computer-use completed in 0ms');
  });

  it('logs that computer use cannot start on Linux and goes on with the start', async () => {
    await setSetting('computer_use_enabled', true);
    await useSettingsStore.getState().loadSettings();
    await runPlan();

    expect(backend.callsOf('computer_use_status')).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith(
      '[startup] connect-computer-use failed',
      expect.objectContaining({
        message: 'Computer Use could not start: Computer Use is available on macOS and Windows.',
      }),
    );
    const startup = useStartupStore.getState();
    expect([startup.skillsInitialized, startup.automationReady, startup.syncReady]).toEqual([
      true,
      true,
      true,
    ]);
  });
});
