// The agents screen over the agents store, a real SQLite with the backend's tables and a fake bot
// manager: waiting approvals on the rows, the saving notices and the Data Protection switches.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AgentsScreen } from '../../src/agents/AgentsScreen';
import { useAgentsStore } from '../../src/agents/agents-store';
import { createConversation } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { useApprovalStore } from '../../src/tools';
import { botApprovals } from '../../src/agents/approvals/window-approvals';
import { startToolLayer } from '../../src/app/tool-layer';
import { getAppDb } from '../../src/data/app-db';
import { useAgentsBackend } from '../support/agents-db';
import { TestScreen } from '../support/dom';
import { pendingApproval } from '../support/pending-approvals';
import { notifyDataProtectionServiceChanged } from '../../src/data-protection/app-protection';

const opened = vi.hoisted(() => [] as string[]);
vi.mock('../../src/agent/chat-runtime', () => ({
  chatRuntime: () => ({ openConversation: async (id: string) => void opened.push(id) }),
}));

const { backend } = useAgentsBackend();
const initial = useAgentsStore.getState();

let screen: TestScreen;
let chatsOpened: number;
beforeEach(async () => {
  useAgentsStore.setState(initial, true);
  useApprovalStore.setState({ pendingByConversation: {} });
  opened.length = 0;
  chatsOpened = 0;
  await useAgentsStore.getState().createBot({ name: 'Helper' });
  screen = new TestScreen();
});
afterEach(() => screen.unmount());

async function show(): Promise<void> {
  await useConversationsStore.getState().loadConversations();
  screen.render(<AgentsScreen onOpenChat={() => chatsOpened++} />);
  await screen.settle();
}

const row = () => screen.container.querySelector('[data-agent-id="bot-1"]')!;
const rowStatus = () => row().querySelector('.agent-row__status')?.textContent;
const rowButtons = () => [...row().querySelectorAll('button')].map((button) => button.textContent);
const agentOwner = { type: 'bot' as const, id: 'bot-1', label: 'Helper' };

/** Opens the settings of the agent and goes on to the named step. */
async function editUpTo(stepTitle: string): Promise<void> {
  screen.click('Edit');
  await screen.settle();
  while (screen.container.querySelector('.agent-dialog h3')?.textContent !== stepTitle) {
    screen.click('Continue');
    await screen.settle();
  }
}

describe('waiting approvals on the agents screen', () => {
  it('marks the agent and opens the chat whose approval waits, or its latest chat', async () => {
    const older = await createConversation({ botId: 'bot-1' });
    const latest = await createConversation({ botId: 'bot-1' });
    backend.sqlite.query(
      `UPDATE conversations SET updated_at = CASE id WHEN $1 THEN '2026-01-01 00:00:00'
       ELSE '2026-01-02 00:00:00' END`,
      [older.id],
    );
    useApprovalStore.setState({
      pendingByConversation: { [older.id]: pendingApproval(older.id, 5, agentOwner) },
    });
    await show();

    expect(rowStatus()).toBe('Needs approval');
    expect(row().querySelector('.agent-row__dot--warning')).not.toBeNull();
    expect(rowButtons()).toEqual(
      expect.arrayContaining(['Review approval', 'Activity', 'Clone', 'Stop', 'Delete...']),
    );

    screen.click('Review approval');
    await screen.settle();
    screen.click('Activity');
    await screen.settle();
    expect(opened).toEqual([older.id, latest.id]);
    expect(chatsOpened).toBe(2);
  });

  it('shows the approvals waiting in a chat and answers them here', async () => {
    startToolLayer(await getAppDb());
    const decisions: string[] = [];
    const request = botApprovals.create({
      sessionId: 's1',
      botId: 'bot-1',
      conversationId: 'c1',
      senderId: 'telegram:ch:42',
      senderName: 'Ana',
      channelId: 'ch',
      chatId: 'tg:42',
      toolCall: { id: 't1', name: 'todo_write', input: {} },
      descriptor: {
        title: 'Update the plan',
        description: 'd',
        detail: null,
        ruleKey: 'tasks.write',
        risk: 'low',
        allowLabel: 'Allow Once',
        rememberLabel: 'Allow Similar',
        denyLabel: 'Deny',
        chatAnswerAllowed: true,
      },
      resolveDecision: (decision) => decisions.push(decision),
    });
    await show();
    expect(rowStatus()).toBe('Needs approval');
    expect(screen.text).toContain('Update the plan');
    expect(screen.text).toContain(request.code);
    expect(screen.text).toContain('Ana asked in tg:42');
    screen.click('Deny');
    await vi.waitFor(() => expect(decisions).toEqual(['deny']));
    await screen.settle();
    expect(rowStatus()).not.toBe('Needs approval');
  });

  it('counts several waiting approvals and drops the items once they are answered', async () => {
    const first = await createConversation({ botId: 'bot-1' });
    const second = await createConversation({ botId: 'bot-1' });
    useApprovalStore.setState({
      pendingByConversation: {
        [first.id]: pendingApproval(first.id, 1),
        [second.id]: pendingApproval(second.id, 2),
      },
    });
    await show();
    expect(rowStatus()).toBe('Needs approval (2)');

    act(() => useApprovalStore.setState({ pendingByConversation: {} }));
    expect(rowStatus()).toBe('Ready locally');
    expect(rowButtons()).not.toContain('Review approval');
    expect(rowButtons()).toContain('Activity');
  });

  it('offers no activity for an agent without conversations', async () => {
    await show();
    expect(rowButtons()).not.toContain('Activity');
    expect(rowButtons()).not.toContain('Review approval');
  });
});

describe('saving an agent’s settings', () => {
  it('reports the saved agent by name', async () => {
    await show();
    await editUpTo('Summary');
    screen.click('Save Changes');
    await screen.settle();
    const notice = screen.container.querySelector('.agents-detail__notice');
    expect(notice?.textContent).toBe('Agent saved successfullyHelper');
  });

  it('reports a refused save with its reason and keeps the dialog open', async () => {
    backend.commands.set('update_bot_config', () => {
      throw 'Memory limit must be between 256 MB and 262144 MB.';
    });
    await show();
    await editUpTo('Summary');
    screen.click('Save Changes');
    await screen.settle();
    const problem = screen.container.querySelector('.agent-dialog [role="alert"]');
    expect(problem?.textContent).toBe(
      'Agent save failedMemory limit must be between 256 MB and 262144 MB.',
    );
    expect(screen.container.querySelector('.agents-detail__notice')).toBeNull();
  });
});

describe('the Data Protection switches', () => {
  const switchOf = (name: string) =>
    screen.container.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;

  it.each([
    {
      service: null,
      text: 'Configure Data Protection in Settings > Managed Services first.',
      locked: true,
    },
    {
      service: 'not_installed',
      text: 'Configure Data Protection in Settings > Managed Services first.',
      locked: true,
    },
    {
      service: 'installed',
      text: 'Choose what gets filtered before model requests.',
      locked: false,
    },
  ])('reads "$text" with the service $service', async ({ service, text, locked }) => {
    // The dialog asks the backend, which finds the model where it lies.
    backend.commands.set('get_managed_service_snapshot', (args) => {
      if (!service || (args as { serviceId?: string }).serviceId !== 'data-protection') {
        throw new Error('Data Protection is not available.');
      }
      return { install_state: service, runtime_state: 'stopped', health_state: 'unknown', last_error: null };
    });
    await show();
    await editUpTo('Environment');
    const fieldset = [...screen.container.querySelectorAll('.agent-fieldset')].find(
      (candidate) => candidate.querySelector('legend')?.textContent === 'Data Protection',
    );
    expect(fieldset?.querySelector('.agent-field__hint')?.textContent).toBe(text);
    expect(switchOf('agent-data-protection').disabled).toBe(locked);
    expect(switchOf('agent-data-protection-tools').disabled).toBe(locked);
  });

  it('lets a filter switched on elsewhere be switched off', async () => {
    backend.commands.set('get_managed_service_snapshot', () => {
      throw new Error('Data Protection is not available.');
    });
    await useAgentsStore.getState().updateBotConfig('bot-1', {
      data_protection_enabled: true,
      data_protection_tool_outputs_enabled: false,
    });
    await show();
    await editUpTo('Environment');
    expect(switchOf('agent-data-protection').disabled).toBe(false);
    expect(switchOf('agent-data-protection-tools').disabled).toBe(true);
  });
  it('unlocks its switches once Data Protection is installed while the dialog is open', async () => {
    let installed = false;
    backend.commands.set('get_managed_service_snapshot', () => {
      if (!installed) throw new Error('Data Protection is not available.');
      return { install_state: 'installed', runtime_state: 'stopped', health_state: 'healthy', last_error: null };
    });
    await show();
    await editUpTo('Environment');
    expect(switchOf('agent-data-protection').disabled).toBe(true);

    installed = true;
    act(() => notifyDataProtectionServiceChanged());
    await screen.settle();
    expect(switchOf('agent-data-protection').disabled).toBe(false);
    expect(switchOf('agent-data-protection-tools').disabled).toBe(false);
  });
});
