// The editor's live sources: classes, labels, the form from a tool's schema and the switch of
// instructions and request when another source is chosen.
import { describe, expect, it } from 'vitest';
import {
  chooseSource,
  defaultSourceRequest,
  liveSourceOptions,
  parseSourceRequest,
  setSourceField,
  sourceFields,
  toolTitle,
} from '../../src/tasks/source-options';

const tool = (serverId: string, name: string, description = '', inputSchema: unknown = {}) => ({
  serverId,
  name,
  description,
  inputSchema,
});

describe('source labels', () => {
  it.each([
    [tool('vikunja', 'list'), 'Tasks and work items · List · vikunja'],
    [tool('gh', 'search', 'Find open issues'), 'Tasks and work items · Search · gh'],
    [tool('imap', 'fetch_unread', 'Unread email'), 'Messages and conversations · Fetch Unread · imap'],
    [tool('wiki', 'getPage'), 'Notes and documents · Get Page · wiki'],
    [tool('news', 'rss-items'), 'Web and URLs · Rss Items · news'],
    [tool('calc', 'add'), 'Connected app tools · Add · calc'],
  ])('%j reads %j', (source, label) => {
    expect(liveSourceOptions([source]).find((option) => option.serverId === source.serverId)?.label).toBe(label);
  });

  it('always offers the built-in web fetch, and sorts by label', () => {
    const labels = liveSourceOptions([tool('calc', 'add'), tool('a', 'todo')]).map((option) => option.label);
    expect(labels).toEqual([
      'Connected app tools · Add · calc',
      'Tasks and work items · Todo · a',
      'Web and URLs · Web Fetch',
    ]);
  });

  it.each([
    ['list_openIssues', 'List Open Issues'],
    ['get-sum', 'Get Sum'],
    ['echo', 'Echo'],
  ])('%j is titled %j', (name, title) => {
    expect(toolTitle(name)).toBe(title);
  });
});

describe('the form of a tool schema', () => {
  const schema = {
    type: 'object',
    required: ['query'],
    properties: {
      limit: { type: 'integer', default: 10 },
      query: { type: 'string', title: 'Search text' },
      unread: { type: 'boolean' },
      order: { enum: ['new', 'old'], default: 'new' },
      filter: { type: 'object' },
    },
  };

  it('lists plain fields, required first, then by label', () => {
    expect(sourceFields(schema).map((field) => [field.label, field.kind, field.required])).toEqual([
      ['Search text', 'string', true],
      ['Limit', 'integer', false],
      ['Order', 'enum', false],
      ['Unread', 'boolean', false],
    ]);
  });

  it('makes the default request from the defaults', () => {
    expect(defaultSourceRequest(schema)).toEqual({ limit: 10, order: 'new' });
  });

  it.each<[string, string | boolean, Record<string, unknown>]>([
    ['limit', '25', { limit: 25, order: 'new' }],
    ['limit', '', { order: 'new' }],
    ['unread', false, { limit: 10, order: 'new', unread: false }],
    ['query', 'boss', { limit: 10, order: 'new', query: 'boss' }],
  ])('setting %s to %j gives %j', (key, value, request) => {
    const field = sourceFields(schema).find((candidate) => candidate.key === key)!;
    expect(setSourceField(defaultSourceRequest(schema), field, value)).toEqual(request);
  });

  it.each([
    ['{"a": 1}', { a: 1 }],
    ['', {}],
  ])('reads %j', (text, request) => {
    expect(parseSourceRequest(text)).toEqual(request);
  });

  it.each([
    ['[]', 'Source requests must be a JSON object.'],
    ['null', 'Source requests must be a JSON object.'],
    ['"x"', 'Source requests must be a JSON object.'],
    ['{', "Expected property name or '}' in JSON at position 1"],
  ])('refuses %j with %j', (text, message) => {
    expect(() => parseSourceRequest(text)).toThrow(message);
  });
});

describe('choosing another source', () => {
  const [mail, web] = liveSourceOptions([tool('imap', 'inbox', '', { properties: { folder: { type: 'string', default: 'INBOX' } } })]);

  it('replaces instructions still reading as the previous suggestion, and an empty request', () => {
    expect(chooseSource({ instructions: '', request: {} }, undefined, mail!, 'watch')).toEqual({
      instructions: 'Only tell me about new messages since the last successful check. Include who they are from and why they matter.',
      request: { folder: 'INBOX' },
    });
    const switched = chooseSource(
      {
        instructions: 'Only tell me about new messages since the last successful check. Include who they are from and why they matter.',
        request: { folder: 'INBOX' },
      },
      mail,
      web!,
      'watch',
    );
    expect(switched).toEqual({
      instructions:
        'Only mention meaningful changes on this page or feed since the last successful check. Keep it short and explain why the change matters.',
      request: { folder: 'INBOX' },
    });
  });

  it('keeps instructions the user edited', () => {
    expect(chooseSource({ instructions: 'Only from my boss.', request: {} }, mail, web!, 'context')).toEqual({
      instructions: 'Only from my boss.',
      request: {},
    });
  });

  it('suggests the fresh-context text for a source reminder', () => {
    expect(chooseSource({ instructions: '', request: {} }, undefined, web!, 'context').instructions).toBe(
      'Pull the most relevant details from this page and fold them into the reminder so I have the context I need.',
    );
  });
});
