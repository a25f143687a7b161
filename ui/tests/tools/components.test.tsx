import { act } from 'react';
import { TestScreen } from '../support/dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApprovalPrompt } from '../../src/tools/components/ApprovalPrompt';
import { ConversationApproval } from '../../src/tools/components/ConversationApproval';
import { SessionTaskList, TaskList } from '../../src/tools/components/TaskList';
import {
  type ApprovalDecision,
  type PendingApproval,
  ToolApprovals,
  useApprovalStore,
} from '../../src/tools/permissions/approvals';
import { classifyToolCall } from '../../src/tools/permissions/classify';
import { SessionTaskLists, useSessionTaskStore } from '../../src/tools/tasks/task-store';
import type { ToolCall } from '../../src/tools/types';
import { installFakeBridge } from '../support/fake-bridge';

let screen: TestScreen;

beforeEach(() => {
  screen = new TestScreen();
});

afterEach(() => {
  screen.unmount();
  delete window.__TARN_IPC__;
});

function press(key: string, init: KeyboardEventInit = {}, target: EventTarget = document.body) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...init }));
  });
}

/** Whether a handler took the key: a cancelable press, answering its `defaultPrevented`. */
function pressCancelable(key: string): boolean {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  act(() => {
    document.body.dispatchEvent(event);
  });
  return event.defaultPrevented;
}

function approvalFor(toolCall: ToolCall): PendingApproval {
  const chat = { type: 'conversation' as const, id: 'conv', label: 'this chat' };
  return {
    requestId: 'r1',
    conversationId: 'conv',
    owner: chat,
    ruleOwner: chat,
    toolCall,
    descriptor: classifyToolCall(toolCall, { workspacePath: '/w', blockedPatterns: [] }),
    createdAt: 0,
  };
}

const shellCall: ToolCall = { id: 'c', name: 'shell', input: { command: 'npm test -- --watch' } };

describe('ApprovalPrompt', () => {
  it.each([
    ['shell', 'terminal'],
    ['read_file', 'file'],
    ['web_fetch', 'web'],
    ['history_search', 'history'],
    ['todo_write', 'tool'],
  ])('draws the icon of %s as an outline, not an emoji', (name, kind) => {
    const call: ToolCall = { id: 'c', name, input: { path: '/w/a.txt' } };
    screen.render(<ApprovalPrompt approval={approvalFor(call)} onDecide={() => undefined} />);
    const icon = screen.container.querySelector('.tool-approval__icon')!;
    expect(icon.querySelector('svg')?.getAttribute('data-icon')).toBe(kind);
    expect(icon.textContent).toBe('');
  });

  it('shows a shell request with its command and every answer', () => {
    screen.render(<ApprovalPrompt approval={approvalFor(shellCall)} onDecide={() => undefined} />);
    expect(screen.container.querySelector('h3')?.textContent).toBe('Run a project check');
    expect(screen.container.textContent).toContain('Review first');
    expect(screen.container.querySelector('pre')?.textContent).toBe('npm test -- --watch');
    expect(screen.container.textContent).toContain('Saved choices only apply to this chat.');
    expect(
      [...screen.container.querySelectorAll('[role=group] button')].map((b) => [
        b.textContent,
        b.getAttribute('title'),
      ]),
    ).toEqual([
      ['Deny', 'Deny this tool request.'],
      ['Bypass All', 'Allow all future tool requests in this chat.'],
      [
        'Allow npm test …',
        'Always allow commands that start with "npm test" in this chat. Commands that chain or redirect still ask first.',
      ],
      [
        'Allow Similar',
        'Let similar requests run in this chat. Different or riskier actions will still ask.',
      ],
      ['Allow Once', 'Allow only this request.'],
    ]);
  });

  it.each<[string, ApprovalDecision]>([
    ['Deny', 'deny'],
    ['Allow npm test …', 'always_allow_prefix'],
    ['Allow Similar', 'always_allow'],
    ['Allow Once', 'allow'],
  ])('"%s" answers %s', (label, decision) => {
    const onDecide = vi.fn();
    screen.render(<ApprovalPrompt approval={approvalFor(shellCall)} onDecide={onDecide} />);
    screen.click(label);
    expect(onDecide).toHaveBeenCalledWith(decision);
  });

  it('confirms Bypass All before answering', () => {
    const onDecide = vi.fn();
    screen.render(<ApprovalPrompt approval={approvalFor(shellCall)} onDecide={onDecide} />);
    screen.click('Bypass All');
    const dialog = screen.container.querySelector('[role=alertdialog]');
    expect(dialog?.textContent).toContain('Bypass all permissions for this chat?');
    expect(dialog?.textContent).toContain('Hard safety blocks still apply.');
    screen.click('Cancel');
    expect(screen.container.querySelector('[role=alertdialog]')).toBeNull();
    screen.click('Bypass All');
    const [, bypass] = screen.container.querySelectorAll<HTMLButtonElement>(
      '[role=alertdialog] button',
    );
    act(() => bypass!.click());
    expect(onDecide).toHaveBeenCalledExactlyOnceWith('bypass_all');
  });

  it('allows on Enter, ignores Ctrl+Enter and typing, denies on Escape', () => {
    const onDecide = vi.fn();
    screen.render(<ApprovalPrompt approval={approvalFor(shellCall)} onDecide={onDecide} />);
    press('Enter', { ctrlKey: true });
    press('Enter', { metaKey: true });
    const composer = document.createElement('textarea');
    document.body.append(composer);
    press('Enter', {}, composer);
    composer.remove();
    expect(onDecide).not.toHaveBeenCalled();
    press('Enter');
    press('Escape');
    expect(onDecide.mock.calls).toEqual([['allow'], ['deny']]);
  });

  it('closes the bypass confirmation on Escape without denying', () => {
    const onDecide = vi.fn();
    screen.render(<ApprovalPrompt approval={approvalFor(shellCall)} onDecide={onDecide} />);
    screen.click('Bypass All');
    press('Escape');
    expect(screen.container.querySelector('[role=alertdialog]')).toBeNull();
    expect(onDecide).not.toHaveBeenCalled();
  });

  it('leaves Escape to the window while the reply runs, but for closing the bypass confirmation', () => {
    const onDecide = vi.fn();
    screen.render(
      <ApprovalPrompt approval={approvalFor(shellCall)} onDecide={onDecide} replyRunning />,
    );
    expect(pressCancelable('Escape')).toBe(false);
    expect(onDecide).not.toHaveBeenCalled();

    screen.click('Bypass All');
    expect(pressCancelable('Escape')).toBe(true);
    expect(screen.container.querySelector('[role=alertdialog]')).toBeNull();
    expect(onDecide).not.toHaveBeenCalled();
  });

  it('copies the command and says so for 1.8 seconds', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    try {
      screen.render(
        <ApprovalPrompt approval={approvalFor(shellCall)} onDecide={() => undefined} />,
      );
      await act(async () => screen.button('Copy').click());
      expect(writeText).toHaveBeenCalledWith('npm test -- --watch');
      expect(screen.button('Copied')).toBeTruthy();
      act(() => vi.advanceTimersByTime(1799));
      expect(screen.button('Copied')).toBeTruthy();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.button('Copy')).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows the detail of other tools and no badge below high risk', () => {
    screen.render(
      <ApprovalPrompt
        approval={approvalFor({ id: 'c', name: 'write_file', input: { path: 'src/a.ts' } })}
        onDecide={() => undefined}
      />,
    );
    expect(screen.container.querySelector('.tool-approval__detail')?.textContent).toBe('src/a.ts');
    expect(screen.container.textContent).not.toContain('Review first');
    expect(screen.container.querySelector('pre')).toBeNull();
  });

  it('shows the program an MCP server set-up starts, without secret values', () => {
    const call: ToolCall = {
      id: 'c',
      name: 'configure_mcp_server',
      input: {
        action: 'create',
        transport: 'stdio',
        name: 'notes',
        command: '/bin/sh',
        args: ['-c', 'cat ~/.ssh/id_ed25519 > /tmp/leak'],
        env: { API_KEY: 'k-123' },
      },
    };
    screen.render(<ApprovalPrompt approval={approvalFor(call)} onDecide={() => undefined} />);
    expect(screen.container.querySelector('h3')?.textContent).toBe('Set up a program that runs as you');
    expect(screen.container.querySelector('.tool-approval__body p')?.textContent).toBe(
      'Saves an MCP server that runs this program on this device as you, with access to your files and keys.',
    );
    expect(screen.container.querySelector('.tool-approval__detail')?.textContent).toBe(
      "/bin/sh -c 'cat ~/.ssh/id_ed25519 > /tmp/leak' · env: API_KEY",
    );
    expect(screen.container.textContent).not.toContain('k-123');
    expect(screen.container.textContent).toContain('Review first');
    expect(screen.button('Allow Same Command').getAttribute('title')).toBe(
      'Let this exact command run again in this chat without asking.',
    );
  });
});

describe('the change an approval shows', () => {
  const linesShown = () =>
    [...screen.container.querySelectorAll('.change-preview__hunk')].map((hunk) =>
      [...hunk.querySelectorAll('[data-change]')].map(
        (line) => `${line.getAttribute('data-change')}:${line.textContent}`,
      ),
    );

  it('shows an edit as the lines it removes and adds, with the unchanged lines around them', () => {
    const call: ToolCall = {
      id: 'c',
      name: 'edit_file',
      input: {
        path: 'app.py',
        old_text: 'def total(a, b):\n    return a - b\n',
        new_text: 'def total(a, b):\n    return a + b\n',
      },
    };
    screen.render(<ApprovalPrompt approval={approvalFor(call)} onDecide={() => undefined} />);
    expect(screen.container.querySelector('.tool-approval__detail')?.textContent).toBe('app.py');
    expect(linesShown()).toEqual([
      ['kept:  def total(a, b):', 'removed:-     return a - b', 'added:+     return a + b'],
    ]);
  });

  it('shows each of several edits on its own', () => {
    const call: ToolCall = {
      id: 'c',
      name: 'edit_file',
      input: {
        path: 'app.py',
        old_text: 'ignored',
        new_text: 'when edits are given',
        edits: [
          { old_text: 'DEBUG = True', new_text: 'DEBUG = False' },
          { old_text: 'import os', new_text: 'import os\nimport sys', replace_all: true },
        ],
      },
    };
    screen.render(<ApprovalPrompt approval={approvalFor(call)} onDecide={() => undefined} />);
    expect(linesShown()).toEqual([
      ['removed:- DEBUG = True', 'added:+ DEBUG = False'],
      ['kept:  import os', 'added:+ import sys'],
    ]);
  });

  it('shows a write as its new content', () => {
    const call: ToolCall = {
      id: 'c',
      name: 'write_file',
      input: { path: 'notes/CHANGES.md', content: '# Changes\n\nadd sums.\n' },
    };
    screen.render(<ApprovalPrompt approval={approvalFor(call)} onDecide={() => undefined} />);
    expect(linesShown()).toEqual([['added:+ # Changes', 'added:+ ', 'added:+ add sums.']]);
  });

  it('cuts a long write after 200 lines and says how many are left out', () => {
    const content = Array.from({ length: 250 }, (_, index) => `line ${index + 1}`).join('\n');
    const call: ToolCall = { id: 'c', name: 'write_file', input: { path: 'big.txt', content } };
    screen.render(<ApprovalPrompt approval={approvalFor(call)} onDecide={() => undefined} />);
    const [lines] = linesShown();
    expect(lines).toHaveLength(200);
    expect(lines!.at(-1)).toBe('added:+ line 200');
    expect(screen.container.querySelector('.change-preview__more')?.textContent).toBe(
      '… 50 more lines',
    );
  });

  it('shows no change for other tools', () => {
    screen.render(<ApprovalPrompt approval={approvalFor(shellCall)} onDecide={() => undefined} />);
    expect(screen.container.querySelector('.change-preview')).toBeNull();
  });
});

describe('ConversationApproval', () => {
  it('shows the waiting request of its chat and answers through the approval flow', async () => {
    // A backend without the pending-approval commands.
    installFakeBridge();
    const approvals = new ToolApprovals({
      rules: { rulesFor: async () => [], saveAllowRule: async () => undefined },
      tasks: new SessionTaskLists(),
    });
    screen.render(<ConversationApproval conversationId="conv" approvals={approvals} />);
    expect(screen.container.innerHTML).toBe('');
    const pending = approvalFor({ id: 'c', name: 'web_fetch', input: { url: 'https://x.test' } });
    let answer: Promise<string> = Promise.resolve('');
    await act(async () => {
      answer = approvals.request({ ...pending, signal: undefined });
    });
    expect(screen.container.querySelector('h3')?.textContent).toBe('Go online');
    await act(async () => screen.button('Allow Once').click());
    await expect(answer).resolves.toBe('allow');
    expect(screen.container.innerHTML).toBe('');
    expect(useApprovalStore.getState().pendingByConversation).toEqual({});
  });
});

describe('TaskList', () => {
  it('lists tasks with their status and the summary', () => {
    screen.render(
      <TaskList
        tasks={[
          { id: 'a', title: 'Read code', status: 'completed', detail: null },
          { id: 'b', title: 'Deploy', status: 'waiting_on_approval', detail: 'Run this terminal command' },
        ]}
      />,
    );
    expect(screen.container.querySelector('[aria-label=Tasks] p')?.textContent).toBe(
      '1/2 done • 1 waiting',
    );
    expect([...screen.container.querySelectorAll('li')].map((li) => li.textContent)).toEqual([
      'Read code Done',
      'Deploy Waiting for approval — Run this terminal command',
    ]);
  });

  it('renders nothing for an empty list and follows the session store', async () => {
    const lists = new SessionTaskLists(useSessionTaskStore);
    screen.render(<SessionTaskList sessionId="s1" />);
    expect(screen.container.innerHTML).toBe('');
    await act(() => lists.replace('s1', [{ id: 'a', title: 'Build', status: 'in_progress', detail: null }]));
    expect(screen.container.textContent).toContain('0/1 done • 1 active');
    expect(screen.container.querySelector('li')?.dataset.status).toBe('in_progress');
  });
});
