// The knowledge-source question before a send: the user ticks sources and sends, or cancels.
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { SourceOffer } from '../../src/agent/send/knowledge-choice';
import { KnowledgeSourceDialog } from '../../src/chat/knowledge-choice/KnowledgeSourceDialog';
import { useSourceChoice } from '../../src/agent/send/source-choice-store';
import { TestScreen } from '../support/dom';

const offers: SourceOffer[] = [
  {
    provider: { id: 'notes', label: 'Team notes', extensionId: 'acme.notes', allowChat: true, listScopes: async () => [] },
    scopes: [
      { id: 'eng', label: 'Engineering' },
      { id: 'ops', label: 'Operations' },
    ],
  },
];

let screen: TestScreen;
afterEach(() => screen.unmount());

function checkbox(label: string): HTMLInputElement {
  const found = [...screen.container.querySelectorAll('label')].find((each) => each.textContent?.includes(label));
  return found!.querySelector('input')!;
}

describe('the knowledge source dialog', () => {
  it('answers the ticked sources and whether to remember them, then closes', async () => {
    screen = new TestScreen();
    screen.render(<KnowledgeSourceDialog />);
    let asked!: Promise<unknown>;
    act(() => {
      asked = useSourceChoice.getState().ask(offers);
    });
    expect(screen.text).toContain('Choose knowledge sources');
    expect(screen.text).toContain('Team notes');
    act(() => checkbox('Operations').click());
    act(() => checkbox('Remember for this chat').click());
    act(() => screen.button('Send').click());
    await expect(asked).resolves.toEqual({ chosen: { notes: ['ops'] }, remember: true });
    expect(screen.text).toBe('');
  });

  it('declines on cancel, and a newer question declines the open one', async () => {
    screen = new TestScreen();
    screen.render(<KnowledgeSourceDialog />);
    let first!: Promise<unknown>;
    let second!: Promise<unknown>;
    act(() => {
      first = useSourceChoice.getState().ask(offers);
    });
    act(() => {
      second = useSourceChoice.getState().ask(offers);
    });
    await expect(first).resolves.toBeNull();
    act(() => screen.button('Cancel').click());
    await expect(second).resolves.toBeNull();
  });
});
