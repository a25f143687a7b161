import { describe, expect, it } from 'vitest';
import { ModelRateLimiter, readInferenceRequest } from '../../src/extensions/runtime/services/model-requests';
import { inferenceResult } from '../../src/extensions/runtime/services/window-services';
import { recordWith } from './runtime-support';

const record = recordWith(
  { 'models.infer': 'granted', 'models.local': 'granted' },
  {
    contributes: {
      modelAssignments: [{ id: 'summary', label: 'Summaries' }],
      localModels: [{ id: 'tiny', label: 'Tiny', runtime: 'ollama', model: 'tiny:1b' }],
    },
  },
);

const answer = (text: string) => ({
  text,
  reasoning: 'why',
  providerId: 'p',
  model: 'm',
  usage: { inputTokens: 3, outputTokens: 4 },
  finishReason: 'stop',
  source: 'fallback' as const,
  configured: false,
});

describe('extension model requests', () => {
  it('builds the conversation: system messages joined, the prompt last', () => {
    const request = readInferenceRequest(
      {
        prompt: 'Summarize.',
        messages: [
          { role: 'system', content: 'Be brief.' },
          { role: 'user', content: 'Text' },
          { role: 'system', content: 'Plain words.' },
        ],
        maxOutputTokens: 5_000,
        temperature: 7,
        modelAssignment: 'summary',
      },
      record,
    );
    expect(request).toEqual({
      systemPrompt: 'Be brief.\n\nPlain words.',
      messages: [
        { role: 'user', content: 'Text' },
        { role: 'user', content: 'Summarize.' },
      ],
      modelAssignment: 'extension:com.example.notes.summary',
      temperature: 2,
      maxOutputTokens: 2_000,
    });
  });

  it.each([
    [{}, 'Model inference needs a prompt or messages.'],
    [{ prompt: 'x'.repeat(24_001) }, 'Model inference prompt is too large for an extension request.'],
    [{ prompt: 'hi', localModel: 'huge' }, 'No on-device model "huge" is declared in the manifest.'],
    [{ prompt: 'hi', messages: [{ role: 'tool', content: 'x' }] }, 'Model inference messages need a role and text content.'],
  ])('refuses %j before any model is called', (raw, message) => {
    expect(() => readInferenceRequest(raw, record)).toThrow(message);
  });

  it('accepts 24,000 prompt characters', () => {
    expect(readInferenceRequest({ prompt: 'x'.repeat(24_000) }, record).messages).toHaveLength(1);
  });

  it('refuses the 61st request within a minute, and takes more once it has passed', () => {
    const limiter = new ModelRateLimiter();
    for (let index = 0; index < 60; index += 1) limiter.take('a', 1_000 + index);
    expect(() => limiter.take('a', 2_000)).toThrow('This extension is making model requests too quickly.');
    expect(() => limiter.take('b', 2_000)).not.toThrow();
    expect(() => limiter.take('a', 61_000)).not.toThrow();
  });

  it('parses a JSON answer and refuses prose for a JSON format', () => {
    const json = readInferenceRequest({ prompt: 'hi', responseFormat: { type: 'json', name: 'bad name!' } }, record);
    expect(json.responseFormat?.name).toBe('extension_response');
    expect(inferenceResult(json, answer('{"ok":true}'))).toMatchObject({ json: { ok: true }, metadata: { reasoningLength: 3 } });
    expect(() => inferenceResult(json, answer('Sure, here it is.'))).toThrow('Extension model inference returned invalid JSON.');
    expect(inferenceResult(readInferenceRequest('hi', record), answer('prose'))).not.toHaveProperty('json');
  });
});

describe('an extension’s model assignments', () => {
  const stored: Record<string, { providerId: string; model: string }> = {};
  const access = {
    read: async () => ({ ...stored }),
    write: async (id: string, choice: { providerId: string; model: string } | null) => {
      if (choice) stored[id] = choice;
      else delete stored[id];
    },
    providerIds: () => ['p1'],
  };

  it('sets only its own assignments, with both parts', async () => {
    const { setAssignment, listAssignments } = await import('../../src/extensions/runtime/services/model-assignments');
    await expect(setAssignment(record, access, 'other', { providerId: 'p1', model: 'm' })).rejects.toThrow(
      'Model assignment must be declared by this extension.',
    );
    await expect(setAssignment(record, access, 'summary', { providerId: 'p1' })).rejects.toThrow(
      'Model assignment selection must include a provider and model.',
    );
    await expect(setAssignment(record, access, 'summary', { providerId: 'p1', model: 'small' })).resolves.toMatchObject({
      id: 'extension:com.example.notes.summary',
      ready: true,
      model: 'small',
    });
    expect(await listAssignments(record, { ...access, providerIds: () => [] })).toEqual([
      expect.objectContaining({ label: 'Summaries', configured: true, ready: false }),
    ]);
  });
});
