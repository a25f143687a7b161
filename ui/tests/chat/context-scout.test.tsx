// The composer's Zividuz Eduze controls and the review drawer, against a real SQLite with the
// backend's chat tables.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { PreparedUserMessage } from '../../src/agent/assistant/assistant-types';
import { useContextScoutReview } from '../../src/agent/context-scout/review';
import type { HeldContextScout } from '../../src/agent/context-scout/send-hook';
import { ContextScoutControls } from '../../src/chat/context-scout/ContextScoutControls';
import { ContextScoutReviewDrawer } from '../../src/chat/context-scout/ContextScoutReviewDrawer';
import { useSettingsStore } from '../../src/data/settings-store';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';

const backend = useChatBackend();

let screen: TestScreen;
beforeEach(async () => {
  await useSettingsStore.getState().loadSettings();
  screen = new TestScreen();
});
afterEach(() => {
  screen.unmount();
});

const stored = (key: string) => {
  const row = backend.sqlite.query('SELECT value FROM settings WHERE key = $1', [key])[0];
  return row ? JSON.parse(String(row.value)) : undefined;
};

function checkbox(label: string): HTMLInputElement {
  const found = [...screen.container.querySelectorAll('label')].find(
    (candidate) => candidate.textContent === label,
  );
  const input = found?.querySelector('input');
  if (!input) throw new Error(`No checkbox "${label}" in ${screen.container.innerHTML}`);
  return input;
}

describe('the Zividuz Eduze controls', () => {
  it('turn the preflight on for the next prompt and store its options', async () => {
    screen.render(<ContextScoutControls hasWorkspace />);
    const toggle = screen.button('Zividuz Eduze');
    expect(toggle.getAttribute('aria-pressed')).toBe('false');

    screen.click('Zividuz Eduze');
    await screen.settle();
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    expect(stored('context_scout_enabled')).toBe(true);

    screen.click('Zividuz Eduze options');
    screen.type('context_scout_intent', 'review');
    screen.type('context_scout_depth', 'deep');
    act(() => checkbox('Python').click());
    act(() => checkbox('Review context before sending').click());
    await screen.settle();
    expect(stored('context_scout_intent')).toBe('review');
    expect(stored('context_scout_depth')).toBe('deep');
    expect(stored('context_scout_languages')).toEqual(['typescript', 'javascript', 'go', 'rust']);
    expect(stored('context_scout_confirm_before_send')).toBe(true);
    expect(checkbox('Rust').closest('label')!.title).toBe('.rs');
  });

  it('cannot be turned on without a workspace', () => {
    screen.render(<ContextScoutControls hasWorkspace={false} />);
    expect(screen.button('Zividuz Eduze').disabled).toBe(true);
  });
});

describe('the review drawer', () => {
  const held: HeldContextScout = {
    conversationId: 'c1',
    prepared: {
      task: 'fix the parser crash',
      scan: {
        workspacePath: '/ws',
        filesChecked: 9,
        filesSelected: 2,
        symbolsFound: 0,
        enabledLanguages: ['typescript'],
        hits: ['src/parser.ts', 'src/lexer.ts'].map((relativePath) => ({
          relativePath,
          reason: 'named in the task',
          score: 3,
          lineCount: 10,
          language: 'typescript',
          excerpt: '',
          codeMap: [],
          codeMapText: '',
        })),
        projectMap: [],
      },
      brief: null,
      displayedText: 'fix the parser crash',
      metadata: {
        enabled: true,
        intent: 'fix',
        depth: 'balanced',
        mode: 'scan',
        filesChecked: 9,
        filesSelected: 2,
        symbolsFound: 0,
        languages: ['typescript'],
        paths: ['src/parser.ts', 'src/lexer.ts'],
        modelScout: { used: false, status: 'skipped', reason: null, suggestions: 0, toolCalls: 0 },
      },
      modelInput: 'prepared',
      summary: 'Checked 9 files. Picked 2.',
    },
  };

  it('sends the edited prompt with the files kept, and lets the held prompt go', () => {
    useContextScoutReview.getState().hold(held);
    const sent: [string, PreparedUserMessage][] = [];
    screen.render(
      <ContextScoutReviewDrawer
        held={held}
        onSend={(content, reviewed) => sent.push([content, reviewed(content)])}
      />,
    );
    expect(screen.text).toContain('Checked 9 files. Picked 2.');
    act(() => checkbox('src/parser.ts').click());
    const prompt = screen.container.querySelector('textarea')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(
        prompt,
        'fix the lexer crash',
      );
      prompt.dispatchEvent(new Event('input', { bubbles: true }));
    });
    screen.click('Send');

    expect(sent).toHaveLength(1);
    const [content, prepared] = sent[0]!;
    expect(content).toBe('fix the lexer crash');
    expect(prepared.modelInputContent).toContain('## Original request\nfix the lexer crash');
    expect(prepared.userMetadata).toMatchObject({ contextScout: { paths: ['src/lexer.ts'] } });
    expect(useContextScoutReview.getState().held).toEqual({});
  });
});
