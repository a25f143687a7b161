// Changing a session's state in one step against the backend's chat tables.
import { describe, expect, it } from 'vitest';
import { updateConversationSessionState } from '../../src/data/conversation-session';
import type { SessionState } from '../../src/data/session-state';
import { useChatBackend } from '../support/chat-db';

const backend = useChatBackend();

const storedState = () =>
  JSON.parse(String(backend.sqlite.query("SELECT state_json FROM sessions WHERE id = 's'")[0]?.state_json));

describe("changing a session's state", () => {
  it.each([
    ['a stored state', `'{"turnCount":2}'`, 3],
    ['an unreadable state', "'not json'", 1],
  ])('applies the change once to %s', async (_case, stored, turns) => {
    backend.sqlite.run(`INSERT INTO sessions (id, kind, state_json) VALUES ('s', 'chat', ${stored})`);
    let calls = 0;
    const next = await updateConversationSessionState('s', (state) => {
      calls += 1;
      return { ...state, turnCount: state.turnCount + 1 };
    });
    expect(calls).toBe(1);
    expect(next.turnCount).toBe(turns);
    expect(storedState().turnCount).toBe(turns);
  });

  it('keeps a write that came between its read and its own, and changes the state as written then', async () => {
    backend.sqlite.run(`INSERT INTO sessions (id, kind, state_json) VALUES ('s', 'chat', '{"turnCount":2}')`);
    const seen: number[] = [];
    const next = await updateConversationSessionState('s', (state: SessionState) => {
      seen.push(state.turnCount);
      if (seen.length === 1) {
        backend.sqlite.run(`UPDATE sessions SET state_json = '{"turnCount":5,"lastModel":"other"}'`);
      }
      return { ...state, turnCount: state.turnCount + 1 };
    });
    expect(seen).toEqual([2, 5]);
    expect(next.turnCount).toBe(6);
    expect(storedState()).toMatchObject({ turnCount: 6, lastModel: 'other' });
  });

  it('fails for a missing session', async () => {
    await expect(updateConversationSessionState('gone', (state) => state)).rejects.toThrow('Session gone not found');
  });
});
