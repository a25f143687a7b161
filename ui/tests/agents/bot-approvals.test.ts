// Approvals of agent turns through the chat: codes, the chat's answers, time-outs, the plain-text
// request, and a chat turn's permission callback over a real SQLite outbox.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBotPermissionRequester } from '../../src/agents/approvals/bot-permission';
import { APPROVAL_CODE_ALPHABET, newApprovalCode } from '../../src/agents/approvals/approval-code';
import { plainApprovalText } from '../../src/agents/approvals/approval-texts';
import { parseApprovalCommand } from '../../src/agents/approvals/chat-command';
import {
  resumeKeptApprovals,
  settingsKeptApprovals,
  type ResumeServices,
} from '../../src/agents/approvals/kept-approvals';
import { answerBotApproval } from '../../src/agents/approvals/outside-answers';
import { BotApprovalRegistry, type CreateBotApproval } from '../../src/agents/approvals/registry';
import { answerChannelApprovalCommand } from '../../src/agents/approvals/window-approvals';
import type { BotPrompt } from '../../src/agents/processor/types';
import {
  queueChannelApprovalRequest,
  queueChannelText,
} from '../../src/data/channel-outbox';
import type { PermissionOwner, PermissionRuleStore } from '../../src/tools/permissions/rule-store';
import { outsideAccessGranted } from '../../src/tools/permissions/outside-access';
import { SessionApprovals } from '../../src/tools/permissions/session-approvals';
import type { PermissionDescriptor } from '../../src/tools/types';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const descriptor = (
  ruleKey = 'web.access',
  risk: PermissionDescriptor['risk'] = 'medium',
  chatAnswerAllowed = true,
) => ({
  title: 'Fetch a web page',
  description: 'The agent wants to read a page.',
  detail: 'https://example.com',
  ruleKey,
  risk,
  allowLabel: 'Allow Once' as const,
  rememberLabel: 'Allow Similar' as const,
  denyLabel: 'Deny' as const,
  chatAnswerAllowed,
});

let grants: SessionApprovals;
let registry: BotApprovalRegistry;
let codes: string[];
beforeEach(() => {
  grants = new SessionApprovals();
  codes = ['AAAA', 'BBBB', 'CCCC', 'DDDD'];
  registry = new BotApprovalRegistry({ grants, newCode: () => codes.shift()! });
});
afterEach(() => vi.useRealTimers());

function waiting(fields: Partial<CreateBotApproval> = {}) {
  const decisions: string[] = [];
  const request = registry.create({
    sessionId: 's1',
    botId: 'a1',
    conversationId: 'c1',
    senderId: 'telegram:ch:42',
    senderName: 'Ana',
    channelId: 'ch',
    chatId: 'tg:42',
    toolCall: { id: 't1', name: 'web_fetch', input: { url: 'https://example.com' } },
    descriptor: descriptor(),
    resolveDecision: (decision) => decisions.push(decision),
    ...fields,
  });
  return { request, decisions };
}

const OWNER_ONLY = "This needs the owner's approval in Vesk Tarn.";
const APPROVED_SIMILAR =
  "Approved similar requests in this session. I'll keep going without asking again for this kind of action.";

const say = (input: string, senderId = 'telegram:ch:42') =>
  registry.consumeChannelCommand({ senderId, channelId: 'ch', chatId: 'tg:42', input });

describe('approval commands', () => {
  it.each([
    ['/approve', { action: 'approve', code: null }],
    ['  /APPROVE abcd ', { action: 'approve', code: 'ABCD' }],
    ['/approve-all', { action: 'approve_all', code: null }],
    ['/deny x2y3', { action: 'deny', code: 'X2Y3' }],
    ['/approve abc', null],
    ['/approve abcde', null],
    ['approve', null],
    ['/approve abcd now', null],
  ])('reads %j as %j', (text, command) => {
    expect(parseApprovalCommand(text)).toEqual(command);
  });

  it('makes codes of four characters of its alphabet', () => {
    expect(newApprovalCode(() => new Uint8Array([0, 31, 32, 255]))).toBe('A9A9');
    expect(newApprovalCode()).toMatch(new RegExp(`^[${APPROVAL_CODE_ALPHABET}]{4}$`));
  });
});

describe('the approval registry', () => {
  it('asks for a code when the sender has two waiting, and a lower-case code picks one', () => {
    const first = waiting();
    const second = waiting();
    waiting();
    waiting();
    expect(say('/approve')).toMatchObject({
      handled: true,
      response: 'You have more than one approval waiting. Reply with a code: `AAAA`, `BBBB`, `CCCC`.',
    });
    expect(say('/approve bbbb')).toMatchObject({ response: 'Approved. Finishing it now.', decision: 'allow' });
    expect(second.decisions).toEqual(['allow']);
    expect(first.decisions).toEqual([]);
    expect(say('/deny AAAA')).toMatchObject({ response: "Okay, I won't do that.", decision: 'deny' });
    expect(first.decisions).toEqual(['deny']);
    expect(say('/approve ZZZZ').response).toBe("I couldn't find a pending approval with code ZZZZ.");
  });

  it('tells the sender how a request answered elsewhere or timed out ended, and nobody else', () => {
    vi.useFakeTimers();
    const inWindow = waiting();
    const refused = waiting();
    waiting({ timeoutMs: 1_000 });
    registry.resolve(inWindow.request.id, 'allow');
    registry.resolve(refused.request.id, 'deny');
    vi.advanceTimersByTime(1_000);
    expect(['/approve AAAA', '/approve BBBB', '/deny CCCC'].map((text) => say(text).response)).toEqual([
      'Approval AAAA was already answered: approved.',
      'Approval BBBB was already answered: denied.',
      'Approval CCCC is no longer waiting: it timed out.',
    ]);
    expect(inWindow.decisions).toEqual(['allow']);
    expect(say('/approve AAAA', 'telegram:ch:7').response).toBe("I couldn't find a pending approval with code AAAA.");
  });

  it('tells someone else nothing about a waiting request, which keeps waiting', () => {
    const other = 'telegram:ch:7';
    const before = ['/deny AAAA', '/approve', '/approve-all'].map((text) => say(text, other).response);
    const mine = waiting();
    const after = ['/deny AAAA', '/approve', '/approve-all'].map((text) => say(text, other).response);
    expect(after).toEqual(before);
    expect(after).toEqual([
      "I couldn't find a pending approval with code AAAA.",
      'There is nothing waiting for approval right now.',
      'There is nothing waiting for approval right now.',
    ]);
    expect(mine.decisions).toEqual([]);
    expect(registry.getById(mine.request.id)).not.toBeNull();
  });

  it('approves every similar request of the sender with /approve-all and remembers it for the session', () => {
    const web = waiting();
    const web2 = waiting();
    const shell = waiting({ descriptor: descriptor('terminal.command', 'high') });
    expect(say('/approve-all')).toMatchObject({
      response:
        "Approved similar requests in this session. I'll keep going without asking again for this kind of action.",
      decision: 'allow_session',
    });
    expect([web.decisions, web2.decisions, shell.decisions]).toEqual([['allow'], ['allow'], []]);
    expect(grants.covers('s1', 'telegram:ch:42', 'web.access', 'medium')).toBe(true);
    expect(grants.covers('s1', 'telegram:ch:42', 'terminal.command', 'high')).toBe(false);
  });

  it('lets /approve-all allow only what a chat may allow, and /deny refuse anything of the sender', () => {
    const shell = waiting({ descriptor: descriptor('terminal.host.read.ls', 'medium', false) });
    const web = waiting();
    expect(say('/approve-all')).toMatchObject({ response: APPROVED_SIMILAR, decision: 'allow_session' });
    expect([shell.decisions, web.decisions]).toEqual([[], ['allow']]);
    expect(grants.covers('s1', 'telegram:ch:42', 'web.access', 'medium')).toBe(true);
    expect(grants.covers('s1', 'telegram:ch:42', 'terminal.host.read.ls', 'medium')).toBe(false);
    expect(say('/approve-all')).toMatchObject({ response: OWNER_ONLY, decision: null });
    expect(say('/approve AAAA')).toMatchObject({ response: OWNER_ONLY, decision: null });
    expect(shell.decisions).toEqual([]);
    expect(say('/deny')).toMatchObject({ response: "Okay, I won't do that.", decision: 'deny' });
    expect(shell.decisions).toEqual(['deny']);
  });

  it('answers nothing waiting in another chat, and leaves other texts alone', () => {
    waiting();
    expect(
      registry.consumeChannelCommand({ senderId: 'x', channelId: 'ch', chatId: 'tg:9', input: '/approve' }),
    ).toMatchObject({ handled: true, response: 'There is nothing waiting for approval right now.' });
    expect(say('/approve abc')).toEqual({ handled: false, request: null, response: null, decision: null });
    expect(
      registry.consumeBotCommand({ botId: 'other', senderId: 'telegram:ch:42', channelId: 'ch', chatId: 'tg:42', input: '/approve' })
        .response,
    ).toBe('There is nothing waiting for approval right now.');
  });

  it('denies a request nobody answers after five minutes', () => {
    vi.useFakeTimers();
    const expired: string[] = [];
    const { request, decisions } = waiting({ onExpired: (r) => expired.push(r.id) });
    expect(request.expiresAt - request.createdAt).toBe(300_000);
    vi.advanceTimersByTime(299_999);
    expect(decisions).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(decisions).toEqual(['deny']);
    expect(expired).toEqual([request.id]);
    expect(registry.list()).toEqual([]);
  });

  it('answers an outside allow_session for every request of that session, sender and kind', async () => {
    const saved: string[] = [];
    const rules: PermissionRuleStore = {
      rulesFor: async () => [],
      saveAllowRule: async (owner: Pick<PermissionOwner, 'type' | 'id'>, ruleKey: string) => {
        saved.push(`${owner.type}:${owner.id}:${ruleKey}`);
      },
    };
    const one = waiting();
    const two = waiting();
    expect(answerBotApproval({ registry, rules, grants }, 'nope', 'allow')).toBe(false);
    expect(answerBotApproval({ registry, rules, grants }, one.request.id, 'allow_session')).toBe(true);
    await vi.waitFor(() => expect(two.decisions).toEqual(['allow']));
    expect(one.decisions).toEqual(['allow']);
    const three = waiting();
    answerBotApproval({ registry, rules, grants }, three.request.id, 'always_allow');
    await vi.waitFor(() => expect(three.decisions).toEqual(['allow']));
    expect(saved).toEqual(['conversation:c1:web.access']);
  });

  it('queues the answer to a chat command to the same chat', async () => {
    const { decisions } = waiting();
    await answerChannelApprovalCommand(registry, {
      sender: 'telegram:ch:42',
      channel_id: 'ch',
      chat_id: 'tg:42',
      prompt: '/approve',
    });
    expect(decisions).toEqual(['allow']);
    expect(
      backend.sqlite.query('SELECT bot_id, chat_id, content, kind FROM outbound_channel_messages'),
    ).toEqual([
      { bot_id: '__channel_system__', chat_id: 'tg:42', content: 'Approved. Finishing it now.', kind: 'message' },
    ]);
  });
});

describe('the plain-text approval request', () => {
  const base = { title: 'Run a command', detail: null, code: 'K7QX', platform: 'telegram', triggerWord: null };
  it.each([
    [
      { triggerWord: 'hey agent', allowBareCommand: true },
      'Needs approval to run a command.\nReply `hey agent /approve`, `hey agent /approve-all`, or `hey agent /deny`.\nApproval code: `K7QX`.',
    ],
    [
      { triggerWord: 'hey agent', allowBareCommand: false },
      'Needs approval to run a command.\nReply `hey agent /approve K7QX` or `hey agent /deny K7QX`.\nUse `hey agent /approve-all` to approve similar requests in this session.',
    ],
    [
      { platform: 'discord', allowBareCommand: true },
      'Needs approval to run a command.\nReply by mentioning the agent with `/approve`, `/approve-all`, or `/deny`.\nApproval code: `K7QX`.',
    ],
    [
      { platform: 'discord', allowBareCommand: false },
      'Needs approval to run a command.\nReply by mentioning the agent with `/approve K7QX` or `/deny K7QX`.\nUse the agent mention with `/approve-all` to approve similar requests in this session.',
    ],
    [
      { detail: 'echo `date`', allowBareCommand: true },
      'Needs approval to run a command.\n``echo `date```\nReply `/approve`, `/approve-all`, or `/deny`.\nApproval code: `K7QX`.',
    ],
    [
      { allowBareCommand: false },
      'Needs approval to run a command.\nReply `/approve K7QX` or `/deny K7QX`.\nUse `/approve-all` to approve similar requests in this session.',
    ],
  ])('with %j reads as the Part says', (fields, text) => {
    expect(plainApprovalText({ ...base, ...fields })).toBe(text);
  });
});

describe("a chat turn's permission callback", () => {
  const bot = {
    id: 'a1',
    runtime_id: 'host',
    // Guided: a web page asks.
    approval_mode: 'guided',
    shell_access_enabled: false,
    web_access_enabled: true,
    channel_binding: { channel_id: 'ch', platform: 'telegram', chat_id: 'tg:42', trigger_word: null },
  };

  function requester(overrides: Record<string, unknown> = {}, turn: Record<string, unknown> = {}) {
    const typing = { pause: vi.fn(), start: vi.fn() };
    const mirror = { upsert: vi.fn(async () => undefined), remove: vi.fn(async () => undefined) };
    const stored: string[] = [];
    const ask = createBotPermissionRequester(
      {
        bot: bot as never,
        conversationId: 'c1',
        sessionId: 's1',
        workspacePath: '/home/u/agents/a1',
        conversation: { directoryAccess: [] } as never,
        prompt: 'Read the page',
        sender: 'telegram:ch:42',
        senderName: 'Ana',
        channelId: 'ch',
        chatId: 'tg:42',
        typing,
        ...turn,
      },
      {
        registry,
        check: { rules: { rulesFor: async () => [], saveAllowRule: async () => undefined }, sessionApprovals: grants },
        tasks: { markWaitingOnApproval: async () => undefined, markApprovalDecision: async () => undefined },
        mirror,
        kept: settingsKeptApprovals,
        queueApprovalRequest: queueChannelApprovalRequest,
        queueText: queueChannelText,
        storeAnswer: async (_, text) => stored.push(text),
        log: { warn: () => undefined },
        ...overrides,
      },
    );
    return { ask, typing, mirror, stored };
  }
  const fetchCall = { id: 't1', name: 'web_fetch', input: { url: 'https://example.com' } };
  const rows = () =>
    backend.sqlite.query('SELECT bot_id, chat_id, content, kind, payload_json FROM outbound_channel_messages');

  it('asks in the chat with a code and runs the call once "/approve" is typed there', async () => {
    const { ask, typing, mirror } = requester();
    const answer = ask(fetchCall);
    await vi.waitFor(() => expect(rows()).toHaveLength(1));
    expect(rows()[0]).toMatchObject({ bot_id: '__channel_system__', kind: 'approval_request', content: null });
    const payload = JSON.parse(String(rows()[0]?.payload_json));
    expect(payload).toMatchObject({ requester_id: 'telegram:ch:42', code: 'AAAA', allow_bare_command: true, platform: 'telegram', trigger_word: null });
    expect(Object.keys(payload)).toEqual(['title', 'description', 'detail', 'requester_id', 'code', 'allow_bare_command', 'platform', 'trigger_word']);
    expect(typing.pause).toHaveBeenCalled();
    expect(mirror.upsert).toHaveBeenCalledWith(expect.objectContaining({ source: 'bot', code: 'AAAA', botId: 'a1' }));

    expect(say('/approve').response).toBe('Approved. Finishing it now.');
    await expect(answer).resolves.toBe('allow');
    expect(typing.start).toHaveBeenCalled();
    expect(mirror.remove).toHaveBeenCalled();
  });

  it('after "/approve-all" the same kind of call no longer asks in that session', async () => {
    const { ask } = requester();
    const first = ask(fetchCall);
    await vi.waitFor(() => expect(registry.list()).toHaveLength(1));
    say('/approve-all');
    await expect(first).resolves.toBe('allow');
    await expect(ask(fetchCall)).resolves.toBe('allow');
    expect(rows()).toHaveLength(1);
  });

  const stranger = { sender: 'telegram:ch:99', senderName: 'Mallory' };
  const withShell = { ...bot, shell_access_enabled: true };

  // Calls only the owner may allow: the chat hears a notice without commands, its answers allow
  // nothing and grant nothing, and the window's answer still lets the call run.
  it.each([
    [
      'a shell command of a host agent',
      withShell,
      { id: 't2', name: 'shell', input: { command: 'ls -la' } },
      "Needs approval to inspect from the terminal.\n`ls -la`\nWaiting for the owner's approval in Vesk Tarn.",
    ],
    [
      'a change of the sender groups',
      bot,
      { id: 't3', name: 'set_sender_groups', input: { groups: [] } },
      "Needs approval to manage app tools or configuration.\nWaiting for the owner's approval in Vesk Tarn.",
    ],
  ])('%s waits for the owner whatever the chat answers', async (_, agent, call, notice) => {
    const { ask } = requester({}, { bot: agent, ...stranger });
    const answer = ask(call);
    await vi.waitFor(() => expect(rows()).toHaveLength(1));
    expect(rows()[0]).toMatchObject({ kind: 'message', content: notice, payload_json: null });
    const [request] = registry.list();
    expect(request).toBeDefined();

    for (const text of ['/approve', `/approve ${request!.code}`, '/approve-all']) {
      expect(say(text, stranger.sender)).toMatchObject({ handled: true, response: OWNER_ONLY, decision: null });
    }
    const { ruleKey, risk } = request!.descriptor;
    expect(grants.covers('s1', stranger.sender, ruleKey, risk)).toBe(false);
    expect(registry.list()).toEqual([request]);

    const services = { registry, rules: { rulesFor: async () => [], saveAllowRule: async () => undefined }, grants };
    expect(answerBotApproval(services, request!.id, 'allow')).toBe(true);
    await expect(answer).resolves.toBe('allow');
    expect(registry.list()).toEqual([]);
  });

  it.each([
    [
      'a low-risk shell command of a container agent',
      { ...withShell, runtime_id: 'container' },
      { id: 't4', name: 'shell', input: { command: 'ls -la' } },
    ],
    ['a file change in the workspace', bot, { id: 't5', name: 'write_file', input: { path: 'notes.md', content: 'x' } }],
  ])('%s is asked with commands and allowed by "/approve" from the chat', async (_, agent, call) => {
    const { ask } = requester({}, { bot: agent, ...stranger });
    const answer = ask(call);
    await vi.waitFor(() => expect(rows()).toHaveLength(1));
    expect(rows()[0]).toMatchObject({ kind: 'approval_request', content: null });
    expect(say('/approve', stranger.sender).response).toBe('Approved. Finishing it now.');
    await expect(answer).resolves.toBe('allow');
  });

  it('queues the plain text when the structured request cannot be queued', async () => {
    const { ask } = requester({
      queueApprovalRequest: async () => {
        throw new Error('database is locked');
      },
    });
    const answer = ask(fetchCall);
    await vi.waitFor(() => expect(rows()).toHaveLength(1));
    const { title, detail } = registry.list()[0]!.descriptor;
    expect(rows()[0]?.content).toBe(
      `Needs approval to ${title.charAt(0).toLowerCase()}${title.slice(1)}.\n\`${detail}\`\nReply \`/approve\`, \`/approve-all\`, or \`/deny\`.\nApproval code: \`${registry.list()[0]!.code}\`.`,
    );
    say('/deny');
    await expect(answer).resolves.toBe('deny');
  });

  // A read outside the agent's folders opens only for a host turn of the window's own user.
  it.each([
    ['a host turn in the window', { ...bot, channel_binding: null }, { channelId: '', chatId: '' }, true],
    ['a chat turn', bot, {}, false],
    ['a container turn in the window', { ...bot, runtime_id: 'container' }, { channelId: '', chatId: '' }, false],
  ])('for %s, a read outside the folders is asked and opened only where it may be', async (_, agent, turn, opens) => {
    const { ask } = requester({}, { bot: agent, ...turn });
    const outside = { id: 't9', name: 'read_file', input: { path: '/etc/hosts' } };
    const answer = ask(outside);
    if (opens) {
      await vi.waitFor(() => expect(registry.list()).toHaveLength(1));
      expect(registry.list()[0]).toMatchObject({ channelId: '', chatId: '' });
      registry.resolve(registry.list()[0]!.id, 'allow');
    }
    await expect(answer).resolves.toBe('allow');
    expect(outsideAccessGranted(outside, 'read')).toBe(opens);
    expect(registry.list()).toEqual([]);
    expect(rows()).toEqual([]);
  });

  const kept = () =>
    backend.sqlite.query("SELECT value FROM settings WHERE key LIKE 'kept_chat_approval:%'");

  /** What a new run of the app brings back, into a fresh registry. */
  async function restart(services: Partial<ResumeServices> = {}) {
    grants = new SessionApprovals();
    registry = new BotApprovalRegistry({ grants, newCode: () => 'ZZZZ' });
    const mirror = { upsert: vi.fn(async () => undefined), remove: vi.fn(async () => undefined) };
    const tasks = { markApprovalDecision: vi.fn(async () => undefined) };
    await resumeKeptApprovals({
      registry,
      kept: settingsKeptApprovals,
      mirror,
      tasks,
      rerun: async () => undefined,
      queueText: queueChannelText,
      storeAnswer: async () => undefined,
      log: { warn: () => undefined },
      ...services,
    });
    return { mirror, tasks };
  }

  it('keeps a waiting chat approval in the database until it is answered', async () => {
    const answer = requester().ask(fetchCall);
    await vi.waitFor(() => expect(rows()).toHaveLength(1));
    expect(kept()).toHaveLength(1);
    expect(JSON.parse(String(kept()[0]?.value))).toMatchObject({
      prompt: 'Read the page',
      request: { code: 'AAAA', botId: 'a1', senderId: 'telegram:ch:42', channelId: 'ch', chatId: 'tg:42' },
    });
    say('/deny');
    await expect(answer).resolves.toBe('deny');
    await vi.waitFor(() => expect(kept()).toEqual([]));
  });

  it('after a restart the request waits again under its code, and "/approve" runs its prompt again with that call allowed once', async () => {
    void requester().ask(fetchCall);
    await vi.waitFor(() => expect(kept()).toHaveLength(1));

    const reruns: BotPrompt[] = [];
    const rerunAnswers: string[] = [];
    const { mirror, tasks } = await restart({
      async rerun(prompt) {
        reruns.push(prompt);
        rerunAnswers.push(await requester().ask(fetchCall));
      },
    });
    expect(registry.list()).toMatchObject([{ code: 'AAAA', senderId: 'telegram:ch:42', chatId: 'tg:42' }]);
    expect(mirror.upsert).toHaveBeenCalledWith(expect.objectContaining({ source: 'bot', code: 'AAAA' }));
    expect(say('/approve', 'telegram:ch:7').response).toBe('There is nothing waiting for approval right now.');

    expect(say('/approve').response).toBe('Approved. Finishing it now.');
    await vi.waitFor(() => expect(rerunAnswers).toEqual(['allow']));
    expect(reruns).toEqual([
      {
        botId: 'a1',
        prompt: 'Read the page',
        sender: 'telegram:ch:42',
        senderName: 'Ana',
        channelId: 'ch',
        chatId: 'tg:42',
        conversationId: 'c1',
        origin: 'channel',
      },
    ]);
    expect(rows()).toHaveLength(1);
    expect(kept()).toEqual([]);
    expect(tasks.markApprovalDecision).toHaveBeenCalledWith('s1', 'allow');

    // The answer allowed that one call: the next one asks again.
    void requester().ask(fetchCall);
    await vi.waitFor(() => expect(rows()).toHaveLength(2));
  });

  it('after a restart "/deny" runs nothing, and a request that expired meanwhile tells the chat', async () => {
    void requester().ask(fetchCall);
    await vi.waitFor(() => expect(kept()).toHaveLength(1));
    const rerun = vi.fn(async () => undefined);
    await restart({ rerun });
    expect(say('/deny AAAA').response).toBe("Okay, I won't do that.");
    await vi.waitFor(() => expect(kept()).toEqual([]));
    expect(rerun).not.toHaveBeenCalled();

    void requester().ask(fetchCall);
    await vi.waitFor(() => expect(kept()).toHaveLength(1));
    const stored: string[] = [];
    await restart({
      now: () => Date.now() + 300_001,
      storeAnswer: async (_, text) => stored.push(text),
    });
    expect(registry.list()).toEqual([]);
    expect(kept()).toEqual([]);
    const timedOut = 'That approval timed out. Ask again if you still want me to continue.';
    expect(stored).toEqual([timedOut]);
    expect(rows().at(-1)).toMatchObject({ chat_id: 'tg:42', kind: 'message', content: timedOut });
  });

  it('tells the chat when nobody answered in time', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { ask, stored } = requester();
    const answer = ask(fetchCall);
    await vi.waitFor(() => expect(registry.list()).toHaveLength(1));
    vi.advanceTimersByTime(300_000);
    await expect(answer).resolves.toBe('deny');
    await vi.waitFor(() => expect(rows()).toHaveLength(2));
    expect(stored).toEqual(['That approval timed out. Ask again if you still want me to continue.']);
    expect(rows()[1]?.content).toBe('That approval timed out. Ask again if you still want me to continue.');
  });
});
