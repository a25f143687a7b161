import { describe, expect, it } from 'vitest';
import { plainProviderError } from '../../src/agent/loop/provider-error-text';

describe('plainProviderError', () => {
  it.each([
    [
      'OpenAI API error 401: {"error": {"message": "Incorrect API key provided: sk-bad", "type": "invalid_request_error"}}',
      'The provider did not accept the API key. Check the key in Settings → Providers, then send the message again.',
    ],
    [
      'Anthropic API error 403: {"error":{"type":"permission_error","message":"no access"}}',
      'The provider refused the request: this API key has no access to it. Check the key in Settings → Providers.',
    ],
    [
      'OpenAI API error 404: {"error":{"message":"The model `gpt-x` does not exist"}}',
      'The provider does not offer this model. Choose another model, then send the message again.',
    ],
    [
      'OpenAI API error 429: {"error":{"code":"insufficient_quota","message":"You exceeded your quota"}}',
      'The provider account has no credit or quota left. Check the account with the provider, then send the message again.',
    ],
    [
      'OpenAI API error 429: {"error":{"message":"Rate limit reached"}}',
      'The provider is limiting requests right now. Wait a moment, then send the message again.',
    ],
    [
      'Ollama error 500: {"error":"llama runner process has terminated"}',
      'The provider had a problem answering (status 500). Try again in a moment.',
    ],
    [
      'OpenAI API error 400: {"error":{"message":"temperature must be at most 2"}}',
      'The provider could not take the request (status 400): temperature must be at most 2.',
    ],
    ['OpenAI API error 422: <html>bad</html>', 'The provider could not take the request (status 422).'],
    [
      'error sending request for url (http://127.0.0.1:9/v1/chat/completions)',
      "Could not reach the provider. Check the network connection and the provider's address in Settings → Providers.",
    ],
    ['The operation was aborted', 'The operation was aborted'],
  ])('%s reads as a sentence', (raw, shown) => {
    expect(plainProviderError(raw)).toBe(shown);
  });
});
