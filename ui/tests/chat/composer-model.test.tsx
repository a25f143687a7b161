// The composer's model against a real SQLite with the backend's chat tables.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useComposerSelection } from '../../src/models/lists/composer-selection';
import { useComposerModel } from '../../src/chat/use-composer-model';
import { getAppDb } from '../../src/data/app-db';
import { createConversation, type Conversation } from '../../src/data/conversations';
import { useConversationsStore } from '../../src/data/conversations-store';
import { getSetting, setSetting } from '../../src/data/settings';
import { connectModelsData } from '../../src/models/data-access';
import { useProvidersStore } from '../../src/models/providers/providers-store';
import { useChatBackend } from '../support/chat-db';
import { TestScreen } from '../support/dom';
import { providerRecord } from '../support/provider-records';

const providerOf = (id: string, hidden = false) =>
  providerRecord({ id, name: `Provider ${id}`, baseUrl: 'http://127.0.0.1:1', hidden });

function Probe({ conversation }: { conversation: Conversation | undefined }) {
  const { choice, choose } = useComposerModel(conversation);
  return (
    <div>
      <output>{choice ? `${choice.providerId}:${choice.model}` : 'none'}</output>
      <button type="button" onClick={() => choose({ providerId: 'p2', model: 'picked' })}>
        Pick
      </button>
    </div>
  );
}

const backend = useChatBackend();

let screen: TestScreen;
beforeEach(() => {
  connectModelsData({ db: getAppDb, getSetting, setSetting });
  useProvidersStore.setState({ providers: [providerOf('p1'), providerOf('p2')] });
  useComposerSelection.setState({ selection: null, selectionFor: null, resolved: null });
  screen = new TestScreen();
});
afterEach(() => {
  screen.unmount();
  connectModelsData(null);
});

const shown = () => screen.container.querySelector('output')?.textContent;
const row = (id: string) =>
  backend.sqlite.query('SELECT provider_id, model FROM conversations WHERE id = $1', [id])[0];

describe('the composer model', () => {
  it('writes a pick to its conversation and leaves others their own model', async () => {
    const first = await createConversation({ providerId: 'p1', model: 'first' });
    const second = await createConversation({ providerId: 'p1', model: 'second' });
    screen.render(<Probe conversation={first} />);
    await screen.settle();
    expect(shown()).toBe('p1:first');
    expect(useComposerSelection.getState().resolved).toEqual({ providerId: 'p1', model: 'first' });

    screen.click('Pick');
    await screen.settle();
    expect(shown()).toBe('p2:picked');
    expect(row(first.id)).toEqual({ provider_id: 'p2', model: 'picked' });
    expect(await getSetting('last_selected_model')).toEqual({ providerId: 'p2', model: 'picked' });
    expect(
      useConversationsStore.getState().conversations.find((c) => c.id === first.id)?.model,
    ).toBe('picked');

    screen.render(<Probe conversation={second} />);
    await screen.settle();
    expect(shown()).toBe('p1:second');
    expect(useComposerSelection.getState().resolved).toEqual({
      providerId: 'p1',
      model: 'second',
    });
    expect(row(second.id)).toEqual({ provider_id: 'p1', model: 'second' });
  });

  it('keeps a pick made without a conversation when the composer comes back', async () => {
    await setSetting('default_model', { providerId: 'p1', model: 'fallback' });
    screen.render(<Probe conversation={undefined} />);
    await screen.settle();
    expect(shown()).toBe('p1:fallback');
    screen.click('Pick');
    screen.render(<p>Settings</p>);
    screen.render(<Probe conversation={undefined} />);
    await screen.settle();
    expect(shown()).toBe('p2:picked');
  });

  it('sends with the default at once when the composer comes back from the settings', async () => {
    await setSetting('default_model', { providerId: 'p1', model: 'fallback' });
    screen.render(<Probe conversation={undefined} />);
    await screen.settle();
    screen.render(<p>Settings</p>);
    screen.render(<Probe conversation={undefined} />);
    expect(shown()).toBe('p1:fallback');
    expect(useComposerSelection.getState().resolved).toEqual({
      providerId: 'p1',
      model: 'fallback',
    });
  });

  it('skips a conversation model whose provider is hidden for the default', async () => {
    useProvidersStore.setState({ providers: [providerOf('p1', true), providerOf('p2')] });
    await setSetting('default_model', { providerId: 'p2', model: 'fallback' });
    const hidden = await createConversation({ providerId: 'p1', model: 'secret' });
    screen.render(<Probe conversation={hidden} />);
    await screen.settle();
    expect(shown()).toBe('p2:fallback');
  });
});
