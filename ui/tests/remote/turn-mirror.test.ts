// The remote turn mirror, reply envelopes and push notices.
import { describe, expect, it } from 'vitest';
import { phoneProtection } from '../../src/agents/processor/remote-listener';
import { fitList, replyEnvelope } from '../../src/remote-envelopes/envelope';
import { notifyBody, SentNoticeKeys } from '../../src/remote/push-notices';
import { phoneToolCall } from '../../src/remote-envelopes/phone-forms';
import { RemoteTurnMirror } from '../../src/remote/turn-mirror';

const turnOf = { requestId: 'r1', deviceId: 'phone-1', botId: 'a1', conversationId: 'c1' };

describe('the remote turn mirror', () => {
  it('folds the updates of a turn', () => {
    const mirror = new RemoteTurnMirror();
    mirror.beginRemoteBotTurn('r1', 'phone-1', 'a1', 'c1');
    mirror.applyRemoteBotTurnEvent(turnOf, { type: 'turn.reasoning_delta', payload: { delta: 'hm' } });
    expect(mirror.getRemoteBotTurn('r1', 'phone-1')?.activity).toBe('thinking');
    mirror.applyRemoteBotTurnEvent(turnOf, { type: 'permission.request', payload: { requestId: 'p1' } });
    expect(mirror.getRemoteBotTurn('r1', 'phone-1')).toMatchObject({ status: 'awaiting_permission', activity: null });
    mirror.clearRemoteBotTurnPermission('phone-2', 'p1');
    expect(mirror.getRemoteBotTurn('r1', 'phone-1')?.status).toBe('awaiting_permission');
    mirror.clearRemoteBotTurnPermission('phone-1', 'p1');
    expect(mirror.getRemoteBotTurn('r1', 'phone-1')).toMatchObject({
      status: 'running',
      activity: 'thinking',
      pendingPermissionPayload: null,
    });
    mirror.applyRemoteBotTurnEvent(turnOf, { type: 'turn.text_delta', payload: { delta: 'Hi' } });
    mirror.applyRemoteBotTurnEvent(turnOf, { type: 'turn.status', payload: { status: 'running', activity: 'tool_calls' } });
    expect(mirror.getRemoteBotTurn('r1', 'phone-1')).toMatchObject({ content: 'Hi', activity: null });
    mirror.applyRemoteBotTurnEvent(turnOf, { type: 'turn.error', payload: {} });
    expect(mirror.getRemoteBotTurn('r1', 'phone-1')).toMatchObject({ status: 'failed', errorMessage: 'Remote request failed.' });
  });

  it('is invisible to another device and gone five minutes after the turn ended', () => {
    const clock = { now: 1_000 };
    const mirror = new RemoteTurnMirror(() => clock.now);
    mirror.beginRemoteBotTurn('r1', 'phone-1', 'a1', null);
    mirror.applyRemoteBotTurnEvent({ ...turnOf, deviceId: 'phone-2' }, { type: 'turn.text_delta', payload: { delta: 'x' } });
    expect(mirror.getRemoteBotTurn('r1', 'phone-2')).toBeNull();
    expect(mirror.getRemoteBotTurn('r1', 'phone-1')?.content).toBe('');
    mirror.applyRemoteBotTurnEvent(turnOf, { type: 'turn.complete', payload: { content: 'done' } });
    clock.now += 300_000;
    expect(mirror.getRemoteBotTurn('r1', 'phone-1')?.status).toBe('completed');
    clock.now += 1;
    expect(mirror.getRemoteBotTurn('r1', 'phone-1')).toBeNull();
  });

  it('cuts long tool inputs and results for the phone', () => {
    const call = phoneToolCall({ id: 't1', name: 'read', input: { text: 'x'.repeat(9_000) }, result: 'short' });
    expect(call.status).toBe('pending');
    expect(call.result).toBe('short');
    expect(String(call.input)).toHaveLength(4_097);
    expect(String(call.input).endsWith('…')).toBe(true);
  });
});

describe('replies to a device', () => {
  const reply = { type: 'agent.list.result', requestId: 'q1', deviceId: 'phone-1', payload: { agents: [] } };

  it('go from this desktop to the phone, and not at all without a known desktop', () => {
    expect(replyEnvelope(reply, 'desk-1')).toMatchObject({
      v: 1,
      type: 'agent.list.result',
      requestId: 'q1',
      source: { role: 'desktop', deviceId: 'desk-1' },
      target: { role: 'mobile', deviceId: 'phone-1' },
    });
    expect(replyEnvelope(reply, null)).toBeNull();
  });

  it('become "response_too_large" over 46 KiB; an oversized error is dropped', () => {
    const big = { ...reply, payload: { text: 'x'.repeat(47_104) } };
    expect(replyEnvelope(big, 'desk-1')).toMatchObject({
      type: 'error',
      payload: { code: 'response_too_large', message: 'This is too much to send to your phone at once.' },
    });
    expect(replyEnvelope({ ...big, type: 'error' }, 'desk-1')).toBeNull();
  });

  it('fill lists while they stay within their byte budget', () => {
    // "[]" + each item's JSON ("aaaa" is 6 bytes) and its comma.
    expect(fitList(['aaaa', 'bbbb', 'cccc'], 16)).toEqual(['aaaa', 'bbbb']);
  });
});

describe('push notices', () => {
  it.each([
    ['completed', 'Done  with\n\nit', 'Your agent finished', 'Done with it'],
    ['failed', null, 'Your agent hit a problem', 'Open the chat to see what happened.'],
    ['approval', '', 'Your agent needs a decision', 'Approve or deny to keep it moving.'],
    ['clarification', null, 'Your agent has a question', 'Answer to keep it moving.'],
  ] as const)('for %s read as given', (kind, detail, title, body) => {
    expect(notifyBody({ key: 'k', kind, deviceId: 'phone-1', conversationId: 'c1', detail })).toEqual({
      title,
      body,
      mobileDeviceId: 'phone-1',
      data: { kind, conversationId: 'c1' },
    });
  });

  it('are cut to 140 characters and each key is sent once', () => {
    const body = notifyBody({ key: 'k', kind: 'completed', deviceId: 'p', conversationId: null, detail: 'y'.repeat(200) }).body;
    expect(body).toBe(`${'y'.repeat(139)}…`);
    const keys = new SentNoticeKeys();
    expect([keys.first('turn:r1'), keys.first('turn:r1'), keys.first('turn:r2')]).toEqual([true, false, true]);
  });
});

describe("a question's protection as a phone hears it", () => {
  const redaction = { start: 11, end: 19, label: 'person', displayLabel: 'Name', replacement: '[NAME_1]' };
  const metadata = (patch: Record<string, unknown>) => ({
    dataProtection: { applied: true, changed: true, spanCount: 1, categories: ['person'], ...patch },
  });

  it.each([
    ['a listed change', metadata({ redactions: [redaction] }), { dataProtection: { state: 'protected', spanCount: 1, categories: ['person'], redactions: [redaction] } }],
    ['a change with a malformed span', metadata({ redactions: [{ ...redaction, end: 'x' }] }), {
      dataProtection: { state: 'protected', spanCount: 1, categories: ['person'], redactions: [] },
      content: 'My name is [NAME_1]',
    }],
    ['no change', metadata({ changed: false, spanCount: 0, categories: [] }), { dataProtection: { state: 'checked', spanCount: 0, categories: [] } }],
    ['no check', undefined, {}],
  ])('%s', (_case, given, expected) => {
    expect(phoneProtection(given, 'My name is [NAME_1]')).toEqual(expected);
  });
});
