// Reading stored messages back from the chat tables.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { listMessages } from '../../src/data/messages';
import { clearChatTables, installChatBackend } from '../support/chat-db';
import type { FakeBackend } from '../support/fake-backend';

let backend: FakeBackend;

beforeAll(() => {
  backend = installChatBackend();
});
afterAll(() => {
  delete window.__TARN_IPC__;
});
beforeEach(() => {
  clearChatTables(backend);
  backend.run("INSERT INTO conversations (id) VALUES ('c')");
});

function storeToolCalls(toolCalls: string): void {
  backend.query(
    `INSERT INTO messages (id, conversation_id, role, tool_calls, sequence)
     VALUES ('m', 'c', 'assistant', $1, 1)`,
    [toolCalls],
  );
}

const valid = {
  id: 't1',
  name: 'read_file',
  input: { path: 'a' },
  status: 'completed',
  result: 'x',
};

describe('the tool calls of a listed message', () => {
  it.each([
    ['a null entry', [null]],
    ['no id', [{ ...valid, id: undefined }]],
    ['a number id', [{ ...valid, id: 7 }]],
    ['no name', [{ ...valid, name: undefined }]],
    ['a list input', [{ ...valid, input: [] }]],
    ['no input', [{ ...valid, input: undefined }]],
    ['an unknown status', [{ ...valid, status: 'done' }]],
  ])('skip an entry with %s', async (_case, entries) => {
    storeToolCalls(JSON.stringify([...entries, valid]));
    const [message] = await listMessages('c');
    expect(message?.toolCalls).toEqual([valid]);
  });

  it.each([
    ['not JSON', '[{'],
    ['no list', '{"id": "t1"}'],
  ])('are null when the column is %s', async (_case, text) => {
    storeToolCalls(text);
    const [message] = await listMessages('c');
    expect(message?.toolCalls).toBeNull();
  });
});
