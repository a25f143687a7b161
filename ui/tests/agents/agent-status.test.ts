// What an agent's row says, and the order and filter of the list.
import { describe, expect, it } from 'vitest';
import { listedBots } from '../../src/agents/agent-names';
import { capabilityMarks, chatHint, statusDot, statusLine } from '../../src/agents/agent-status';
import type { BotRecord } from '../../src/agents/bot-types';
import { sampleRecord } from '../support/bot-records';

const agent = (patch: Partial<BotRecord>): BotRecord => ({ ...sampleRecord, ...patch });
const phone = {
  channel_id: 'vesk-tarn-go',
  platform: 'vesk_mobile',
  chat_id: 'vesk-mobile:all-devices',
  trigger_word: null,
  sender_group_ids: ['anyone'],
};

describe('the status line', () => {
  it.each([
    { patch: {}, approvals: 2, issue: undefined, line: 'Needs approval (2)', dot: 'warning' },
    { patch: {}, approvals: 1, issue: undefined, line: 'Needs approval', dot: 'warning' },
    { patch: { status: 'error' as const }, approvals: 0, issue: 'access' as const, line: 'Review folder access', dot: 'idle' },
    { patch: { status: 'error' as const }, approvals: 0, issue: 'workspace' as const, line: 'Needs work folder', dot: 'idle' },
    { patch: { status: 'error' as const }, approvals: 0, issue: undefined, line: 'Agent unavailable', dot: 'idle' },
    { patch: { status: 'stopped' as const }, approvals: 0, issue: undefined, line: 'Stopped', dot: 'idle' },
    { patch: { status: 'starting' as const }, approvals: 0, issue: undefined, line: 'Starting container', dot: 'success' },
    { patch: { status: 'processing' as const }, approvals: 0, issue: undefined, line: 'Working', dot: 'success' },
    { patch: { channel_binding: phone }, approvals: 0, issue: undefined, line: 'Ready on Vesk Tarn Go', dot: 'success' },
    { patch: {}, approvals: 0, issue: undefined, line: 'Ready locally', dot: 'success' },
  ])('reads "$line"', ({ patch, approvals, issue, line, dot }) => {
    expect(statusLine(agent(patch), approvals, issue)).toBe(line);
    expect(statusDot(agent(patch), approvals)).toBe(dot);
  });

  it.each([
    { patch: {}, line: 'Working' },
    { patch: { channel_binding: phone }, line: 'Working' },
    { patch: { status: 'stopped' as const }, line: 'Stopped' },
    { patch: { status: 'error' as const }, line: 'Agent unavailable' },
  ])('reads "$line" while a turn of the agent runs in the window', ({ patch, line }) => {
    expect(statusLine(agent(patch), 0, undefined, true)).toBe(line);
  });

  it.each([
    { issue: 'access' as const, hint: 'Review folder access before chatting' },
    { issue: 'workspace' as const, hint: 'Choose a work folder before chatting' },
    { issue: undefined, hint: 'Start this agent to chat' },
  ])('hints "$hint"', ({ issue, hint }) => {
    expect(chatHint(issue)).toBe(hint);
  });
});

describe('the capability marks', () => {
  const labels = (record: BotRecord, computerUse = false) =>
    capabilityMarks(record, computerUse).map((mark) => `${mark.on ? '+' : '-'}${mark.label}`);

  it('marks a plain host agent', () => {
    expect(labels(agent({}))).toEqual([
      '+Host runtime',
      '-No channel',
      '-Terminal access off',
      '-Container network not applicable',
      '-Web access off',
      '-Zezaro Zavi off',
      '-Data Protection off',
    ]);
  });

  it('marks a container agent with every switch on', () => {
    const record = agent({
      runtime_id: 'container',
      channel_binding: phone,
      shell_access_enabled: true,
      container_network_mode: 'direct',
      container_network_enabled: true,
      web_access_enabled: true,
      search_lens_enabled: true,
      computer_use_enabled: true,
      data_protection_tool_outputs_enabled: true,
    });
    expect(labels(record, true)).toEqual([
      '+Container runtime',
      '+Channel: Vesk Tarn Go',
      '+Terminal access',
      '+Container network',
      '+Web access',
      '+Zezaro Zavi',
      '+Computer Use',
      '+Data Protection',
    ]);
  });

  it.each([
    { mode: 'proxy_enforced' as const, enabled: true, mark: '+Zorazir Ovadi' },
    { mode: 'off' as const, enabled: false, mark: '-Container network off' },
  ])('marks the container network $mode as $mark', ({ mode, enabled, mark }) => {
    const record = agent({ runtime_id: 'container', container_network_mode: mode, container_network_enabled: enabled });
    expect(labels(record)).toContain(mark);
  });
});

describe('the list', () => {
  const bots = [
    agent({ id: 'a', workspace_path: '/home/u/zeta', model: 'small-model' }),
    agent({ id: 'b', workspace_path: null, provider_id: 'local-ai' }),
    agent({ id: 'c', workspace_path: '/work/Élan' }),
    agent({ id: 'd', workspace_path: '/home/u/x' }),
  ];
  const names = { d: 'alpha' };

  it.each([
    { search: '', ids: ['d', 'c', 'b', 'a'] },
    { search: 'SMALL', ids: ['a'] },
    { search: 'local-ai', ids: ['b'] },
    { search: '/work', ids: ['c'] },
    { search: 'nothing', ids: [] },
  ])('search "$search" lists $ids', ({ search, ids }) => {
    expect(listedBots(bots, names, search).map((bot) => bot.id)).toEqual(ids);
  });
});
