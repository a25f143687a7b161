// The agent dialog's rules: when a draft can be saved and what it passes on.
import { describe, expect, it } from 'vitest';
import {
  type AgentDraft,
  type AgentDraftContext,
  agentInputOf,
  chooseReachability,
  chooseRuntime,
  containerSetupChanged,
  containerProblem,
  copyDraft,
  draftFromRecord,
  PHONE_BINDING,
  draftReady,
  emptyAgentDraft,
  networkChoiceProblem,
  readApprovalMode,
  setNetworkMode,
  setSearchLens,
  setShellAccess,
  stepReady,
  webAccessLock,
} from '../../src/agents/agent-draft';
import { checkedBindingInput, prefixedChatId } from '../../src/agents/channel-binding';
import {
  containerRuntimeName,
  containerRuntimeNote,
  vuvavizProblem,
} from '../../src/agents/container-runtime';
import { sampleRecord } from '../support/bot-records';

const withRuntime: AgentDraftContext = { containerRuntimeAvailable: true, vuvavizProblem: null };
const withoutRuntime: AgentDraftContext = { containerRuntimeAvailable: false, vuvavizProblem: null };

const draft = (patch: Partial<AgentDraft> = {}): AgentDraft => ({
  ...emptyAgentDraft(),
  name: 'Helper',
  reachability: 'local',
  ...patch,
});

describe('when the dialog can save', () => {
  it.each([
    { name: 'a local agent without a model', patch: {}, ready: true },
    { name: 'a blank name', patch: { name: '  ' }, ready: false },
    { name: 'no reachability', patch: { reachability: null }, ready: false },
    { name: 'a phone agent without a model', patch: { reachability: 'phones' as const }, ready: false },
    {
      name: 'a phone agent with a model',
      patch: { reachability: 'phones' as const, providerId: 'p', model: 'm' },
      ready: true,
    },
    { name: 'a custom folder not chosen', patch: { workspaceMode: 'custom' as const }, ready: false },
    {
      name: 'a custom folder chosen',
      patch: { workspaceMode: 'custom' as const, workspacePath: '/home/u/p' },
      ready: true,
    },
    { name: 'a container agent', patch: { runtime: 'container' as const }, ready: true },
    {
      name: 'a container agent with a bad memory limit',
      patch: { runtime: 'container' as const, memoryLimit: '100' },
      ready: false,
    },
    {
      name: 'a container agent with a blank custom image',
      patch: { runtime: 'container' as const, imageMode: 'custom' as const },
      ready: false,
    },
    {
      name: 'a host agent with a blank custom image it does not use',
      patch: { imageMode: 'custom' as const },
      ready: true,
    },
  ])('$name: $ready', ({ patch, ready }) => {
    expect(draftReady(draft(patch), withRuntime)).toBe(ready);
  });

  it.each([
    {
      context: withoutRuntime,
      patch: {},
      problem: 'Start a supported container runtime or choose Host.',
    },
    {
      context: { ...withRuntime, vuvavizProblem: 'Set up Vuvaviz in Managed Services first.' },
      patch: { networkMode: 'proxy_enforced' as const },
      problem: 'Set up Vuvaviz in Managed Services first.',
    },
    {
      context: {
        ...withRuntime,
        vuvavizProblem: 'Set up Vuvaviz in Managed Services first.',
        keepsVuvaviz: true,
      },
      patch: { networkMode: 'proxy_enforced' as const },
      problem: null,
    },
    {
      context: withRuntime,
      patch: { aptPackages: ['Bad_Name'] },
      problem: 'bad_name is not a valid package name.',
    },
    { context: withRuntime, patch: { cpuLimit: '100' }, problem: 'CPU must be between 0.25 and 64 cores.' },
  ])('a container agent shows "$problem"', ({ context, patch, problem }) => {
    const container = draft({ runtime: 'container', ...patch });
    expect(containerProblem(container, context)).toBe(problem);
    expect(stepReady(container, 'environment', context)).toBe(problem === null);
  });
});

describe('the switches that move together', () => {
  it('choosing "Local only" for a new agent clears the model; editing keeps it', () => {
    const chosen = draft({ reachability: 'phones', providerId: 'p', model: 'm' });
    expect(chooseReachability(chosen, 'local', true)).toMatchObject({ providerId: '', model: '' });
    expect(chooseReachability(chosen, 'local', false)).toMatchObject({ providerId: 'p', model: 'm' });
  });

  it.each([
    { touched: false, before: false, after: true },
    { touched: true, before: false, after: false },
  ])('the container turns the terminal on unless the user set it (set: $touched)', (row) => {
    const start = row.touched ? setShellAccess(draft(), row.before) : draft({ shellAccess: row.before });
    expect(chooseRuntime(start, 'container').shellAccess).toBe(row.after);
  });

  it.each([
    { runtime: 'host' as const, network: 'off' as const, web: true, after: 'off' },
    { runtime: 'container' as const, network: 'off' as const, web: false, after: 'direct' },
    { runtime: 'container' as const, network: 'proxy_enforced' as const, web: false, after: 'proxy_enforced' },
  ])('Zezaro Zavi on a $runtime agent with network $network', (row) => {
    const next = setSearchLens(draft({ runtime: row.runtime, networkMode: row.network }), true);
    expect(next).toMatchObject({ searchLens: true, webAccess: row.web, networkMode: row.after });
  });

  it('refuses the offline network while Zezaro Zavi is on, and switching it off clears Zezaro Zavi', () => {
    const lens = setSearchLens(draft({ runtime: 'container' }), true);
    expect(networkChoiceProblem(lens, 'off', withRuntime)).toBe('Turn off Zezaro Zavi first.');
    expect(networkChoiceProblem(lens, 'direct', withRuntime)).toBeNull();
    expect(setNetworkMode(lens, 'off').searchLens).toBe(false);
  });

  it.each([
    { patch: { runtime: 'container' as const, networkMode: 'off' as const }, lock: 'Turn on network first.' },
    { patch: { searchLens: true }, lock: 'Turn off Zezaro Zavi first.' },
    { patch: {}, lock: null },
  ])('web access lock $lock', ({ patch, lock }) => {
    expect(webAccessLock(draft(patch))).toBe(lock);
  });

  it.each([
    { stored: 'guided', read: 'guided' },
    { stored: 'full', read: 'full' },
    { stored: 'wild', read: 'balanced' },
    { stored: null, read: 'balanced' },
  ])('approval mode $stored reads as $read', ({ stored, read }) => {
    expect(readApprovalMode(stored)).toBe(read);
  });
});

describe('what the dialog passes on', () => {
  it('gives a host agent no network, container image or limits', () => {
    const input = agentInputOf(
      draft({ networkMode: 'direct', cpuLimit: '2', aptPackages: ['ffmpeg'], workingStyle: 'default' }),
    );
    expect(input).toMatchObject({
      name: 'Helper',
      workspace_path: null,
      runtime_id: 'host',
      container_network_mode: 'off',
      container_network_enabled: false,
      container_image: null,
      container_environment: { apt_packages: [], python_packages: [] },
      working_style: null,
      channel_binding: null,
    });
    expect('container_cpu_limit' in input).toBe(false);
  });

  it('gives a container agent its packages or its custom image, and its limits', () => {
    const managed = agentInputOf(
      draft({ runtime: 'container', networkMode: 'direct', aptPackages: ['ffmpeg'], cpuLimit: '1.5', memoryLimit: '' }),
    );
    expect(managed).toMatchObject({
      container_network_mode: 'direct',
      container_network_enabled: true,
      container_environment: { apt_packages: ['ffmpeg'], python_packages: [] },
      container_cpu_limit: 1.5,
      container_memory_limit_mb: null,
    });
    const custom = agentInputOf(
      draft({ runtime: 'container', imageMode: 'custom', customImage: ' debian:12 ', aptPackages: ['ffmpeg'] }),
    );
    expect(custom).toMatchObject({
      container_image: 'debian:12',
      container_environment: { apt_packages: [], python_packages: [] },
    });
  });

  it('binds a phone agent to all paired devices and prefixes the address', () => {
    const input = checkedBindingInput(
      agentInputOf(draft({ reachability: 'phones', providerId: 'p', model: 'm' })),
    );
    expect(input.channel_binding).toEqual({
      channel_id: 'vesk-tarn-go',
      platform: 'vesk_mobile',
      chat_id: 'vesk-mobile:all-devices',
      trigger_word: null,
      sender_group_ids: ['anyone'],
    });
  });

  it.each([
    {
      binding: { channel_id: '', platform: 'telegram', chat_id: '42', trigger_word: null, sender_group_ids: [] },
      model: 'm',
      refusal: 'Agents need a connected chat.',
    },
    {
      binding: { channel_id: 'c', platform: 'telegram', chat_id: '42', trigger_word: null, sender_group_ids: [] },
      model: null,
      refusal: 'Agents with a connected chat need an explicit provider and model.',
    },
  ])('refuses "$refusal"', ({ binding, model, refusal }) => {
    expect(() => checkedBindingInput({ channel_binding: binding, provider_id: 'p', model })).toThrow(refusal);
  });

  it.each([
    { platform: 'telegram', chat: '42', prefixed: 'tg:42' },
    { platform: 'discord', chat: 'discord:7', prefixed: 'discord:7' },
    { platform: 'whatsapp', chat: '123@s.whatsapp.net', prefixed: 'wa:123@s.whatsapp.net' },
    { platform: 'vesk_mobile', chat: '', prefixed: 'vesk-mobile:all-devices' },
    { platform: 'vesk_mobile', chat: 'phone-1', prefixed: 'vesk-mobile:phone-1' },
  ])('prefixes $platform address "$chat" as $prefixed', ({ platform, chat, prefixed }) => {
    expect(prefixedChatId(platform, chat)).toBe(prefixed);
  });

  it.each([
    { platform: 'telegram', reachability: 'route', kept: true },
    { platform: 'vesk_mobile', reachability: 'phones', kept: false },
  ])('an agent bound on $platform edits as $reachability and saves its binding', (row) => {
    const binding = {
      channel_id: 'conn',
      platform: row.platform,
      chat_id: row.platform === 'telegram' ? 'tg:42' : 'vesk-mobile:all-devices',
      trigger_word: row.platform === 'telegram' ? 'scout' : null,
      sender_group_ids: ['anyone'],
      channel_preset_id: row.kept ? 'route-1' : null,
    };
    const edited = draftFromRecord({ ...sampleRecord, channel_binding: binding, provider_id: 'p', model: 'm' }, 'Scout');
    expect(edited.reachability).toBe(row.reachability);
    expect(draftReady(edited, withRuntime)).toBe(true);
    const saved = agentInputOf(edited).channel_binding;
    expect(saved).toEqual(row.kept ? binding : PHONE_BINDING);
  });

  it.each([
    { saved: 'Scout', workspace: '/home/u/p', copy: 'Scout copy' },
    { saved: null, workspace: '/home/u/project', copy: 'project copy' },
    { saved: null, workspace: null, copy: 'Agent copy' },
  ])('a copy of $saved in $workspace is named "$copy"', ({ saved, workspace, copy }) => {
    const record = { ...sampleRecord, workspace_path: workspace };
    expect(copyDraft(record, saved).name).toBe(copy);
  });
});

describe('the container runtime and Vuvaviz', () => {
  it.each([
    { id: 'docker', name: 'Docker' },
    { id: 'podman', name: 'Podman' },
    { id: 'orbstack', name: 'OrbStack' },
    { id: 'rancher_desktop-engine', name: 'Rancher Desktop Engine' },
    { id: null, name: 'Container' },
  ])('names runtime $id "$name"', ({ id, name }) => {
    expect(containerRuntimeName(id)).toBe(name);
  });

  it.each([
    { status: null, note: 'Checking for a container runtime.' },
    { status: { available: true, provider: 'podman' }, note: 'Run in Podman instead of directly on this device.' },
    { status: { available: false, provider: null }, note: 'No supported container runtime is available right now.' },
    {
      status: { available: false, provider: 'docker', message: 'Docker is not running.', action: 'Start Docker.' },
      note: 'Docker is not running. Start Docker.',
    },
  ])('notes "$note"', ({ status, note }) => {
    expect(containerRuntimeNote(status)).toBe(note);
  });

  const service = (patch: Record<string, unknown>) => ({
    install_state: 'installed',
    runtime_state: 'running',
    health_state: 'healthy',
    last_error: null,
    ...patch,
  });

  it.each([
    { runtime: false, service: service({}), problem: 'A container runtime is required before Vuvaviz can be used.' },
    { runtime: true, service: null, problem: 'Set up Vuvaviz in Managed Services first.' },
    { runtime: true, service: service({ install_state: 'missing' }), problem: 'Set up Vuvaviz in Managed Services first.' },
    { runtime: true, service: service({ install_state: 'failed', last_error: 'Download failed' }), problem: 'Download failed' },
    { runtime: true, service: service({ runtime_state: 'stopped' }), problem: 'Start Vuvaviz in Managed Services before attaching an agent.' },
    {
      runtime: true,
      service: service({ health_state: 'unhealthy' }),
      problem: 'Vuvaviz needs attention in Managed Services before attaching an agent.',
    },
    { runtime: true, service: service({}), problem: null },
  ])('Vuvaviz problem "$problem"', ({ runtime, service: state, problem }) => {
    expect(vuvavizProblem(runtime, state as Parameters<typeof vuvavizProblem>[1])).toBe(problem);
  });
});

describe('when the start-up dialog follows a save', () => {
  const container = { ...sampleRecord, runtime_id: 'container', workspace_mode: 'managed' as const, workspace_path: null };
  const saved = (patch: Partial<AgentDraft>) =>
    agentInputOf({ ...draftFromRecord(container, 'Box'), ...patch });

  it.each([
    { name: 'a new host agent', before: null, input: agentInputOf(draft()), follows: false },
    { name: 'a new container agent', before: null, input: agentInputOf(draft({ runtime: 'container' })), follows: true },
    { name: 'a host agent switched to the container', before: sampleRecord, input: agentInputOf(draft({ runtime: 'container' })), follows: true },
    { name: 'a container agent renamed', before: container, input: saved({ name: 'Crate', instructions: 'Be brief.' }), follows: false },
    { name: 'a container agent with a new network', before: container, input: saved({ networkMode: 'direct' }), follows: true },
    { name: 'a container agent with a new tool', before: container, input: saved({ aptPackages: ['ffmpeg'] }), follows: true },
    { name: 'a container agent with a memory limit', before: container, input: saved({ memoryLimit: '512' }), follows: true },
    {
      name: 'a container agent with a new folder',
      before: container,
      input: saved({ directoryAccess: [{ path: '/data', access: 'read_only' }] }),
      follows: true,
    },
  ])('$name: $follows', ({ before, input, follows }) => {
    expect(containerSetupChanged(before, input)).toBe(follows);
  });
});
