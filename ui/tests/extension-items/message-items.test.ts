import { describe, expect, it } from 'vitest';
import { collectContributions } from '../../src/extensions/contributions/collect';
import type { UiItem } from '../../src/extensions/contributions/ui-items';
import { factsRead } from '../../src/extensions/contributions/when';
import { isCardItem, type MessageRole, messageItems } from '../../src/extension-items/message-items';
import { hasProjectFolder } from '../../src/agent/workspace-picker';
import { windowFacts } from '../../src/extension-items/use-ui-items';
import type { GrantState } from '../../src/extension-records/records';
import { recordWith } from '../extensions/runtime-support';

const inline = (entries: object[]): UiItem[] =>
  collectContributions([recordWith({ 'ui.messageInline': 'granted' as GrantState }, { contributes: { messageInlineItems: entries } })]).uiItems
    .messageInline;

const ids = (items: readonly UiItem[]) => items.map((item) => item.contributionId);
const chatFacts = (draft = '') => windowFacts({ messageCount: 2, lastRole: 'assistant' }, draft);

describe('items around a message', () => {
  const items = inline([
    { id: 'cite', label: 'Cite', command: 'cite', placement: 'message.before' },
    { id: 'keep', label: 'Keep', command: 'keep' },
    { id: 'rate', label: 'Rate', command: 'rate', placement: 'message.after', when: 'message.assistant' },
    { id: 'quote', label: 'Quote', command: 'quote', placement: 'message.before', when: 'message.role == user' },
    { id: 'odd', label: 'Odd', command: 'odd', placement: 'composer.after' },
  ]);

  it.each<[MessageRole, string[], string[]]>([
    ['user', ['cite', 'quote'], ['keep', 'odd']],
    ['assistant', ['cite'], ['keep', 'odd', 'rate']],
    ['tool', ['cite'], ['keep', 'odd']],
  ])('a %s message gets its items before and after it', (role, before, after) => {
    const lists = messageItems(items, chatFacts())(role);
    expect([ids(lists.before), ids(lists.after)]).toEqual([before, after]);
  });

  it('judges each message by its own role, not by the newest message of the chat', () => {
    const rate = inline([{ id: 'rate', label: 'Rate', command: 'rate', when: 'message.user' }]);
    const around = messageItems(rate, windowFacts({ messageCount: 2, lastRole: 'assistant' }, ''));
    expect(ids(around('user').after)).toEqual(['rate']);
    expect(ids(around('assistant').after)).toEqual([]);
  });

  it('reuses one list per role while the expressions read only the role', () => {
    const around = messageItems(items, chatFacts());
    expect(around('assistant').after).toBe(around('assistant').after);
    expect(around('user').before).toBe(around('user').before);
    expect(around('user').before).not.toBe(around('assistant').before);
  });

  it('evaluates per message when an expression reads more than the role', () => {
    const mixed = inline([
      { id: 'fix', label: 'Fix', command: 'fix', when: 'message.assistant && composer.empty' },
      { id: 'keep', label: 'Keep', command: 'keep' },
    ]);
    const empty = messageItems(mixed, chatFacts(''));
    expect(empty('assistant').after).not.toBe(empty('assistant').after);
    expect(ids(empty('assistant').after)).toEqual(['fix', 'keep']);
    expect(ids(messageItems(mixed, chatFacts('draft'))('assistant').after)).toEqual(['keep']);
  });

  it('gives empty lists where no item stands', () => {
    const lists = messageItems([], chatFacts())('user');
    expect([lists.before, lists.after]).toEqual([[], []]);
  });
});

describe('card or button', () => {
  it.each([
    ['a name only', {}, false],
    ['a description only', { description: 'Shown as a hint.' }, false],
    ['a summary', { summary: '3 sources' }, true],
    ['a detail', { detail: 'From the notes folder.' }, true],
    ['an action label', { actionLabel: 'Open sources' }, true],
    ['a blank summary', { summary: '  ' }, false],
  ])('an item with %s is a card: %s', (_case, fields, card) => {
    const [item] = inline([{ id: 'src', label: 'Sources', command: 'src', ...fields }]);
    expect(isCardItem(item!)).toBe(card);
  });
});

describe('facts an expression reads', () => {
  it.each<[string, string[]]>([
    ['', []],
    ['message.assistant', ['messageRole']],
    ['!message.user || message.role != tool', ['messageRole']],
    ['message.active && composer.hasText', ['messageRole', 'composerHasText']],
    ['chat.empty', ['chatActive', 'chatHasMessages']],
    ['false && workspace.open', ['workspaceOpen']],
    ['view == chat', ['view']],
    ['never || something.unknown', []],
  ])('%j reads %j', (expression, read) => {
    expect([...factsRead(expression)].sort()).toEqual([...read].sort());
  });
});

describe('an open workspace', () => {
  it.each([
    ['no chat', undefined, false],
    ['a chat without a folder', { id: 'c1', workspacePath: null }, false],
    ['a chat in its own managed folder', { id: 'c1', workspacePath: '/data/VeskTarn/workspaces/chats/c1' }, false],
    ['a chat in a chosen project folder', { id: 'c1', workspacePath: '/home/ana/notes' }, true],
  ])('%s: %s', (_case, conversation, open) => {
    expect(hasProjectFolder(conversation)).toBe(open);
  });
});
