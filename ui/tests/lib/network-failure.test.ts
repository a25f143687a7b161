import { describe, expect, it } from 'vitest';
import { failureLead, isNetworkFailure } from '../../src/lib/network-failure';

describe('isNetworkFailure', () => {
  it.each([
    ['Failed to check for Local AI updates: Could not resolve host: api.github.com', true],
    ['Failed to download config.json: Could not resolve host: huggingface.co', true],
    [
      'Failed to search Skills Directory: GET http://127.0.0.1:9/api/search?q=x failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server',
      true,
    ],
    ['Failed to download config.json: Timeout was reached', true],
    ['Failed to check for Local AI updates: 403 Forbidden', false],
    ['Failed to search Skills Directory: HTTP status 500', false],
    ['Downloaded config.json failed verification.', false],
  ])('%s', (message, unreachable) => {
    expect(isNetworkFailure(message)).toBe(unreachable);
  });
});

describe('failureLead', () => {
  it.each([
    ['Failed to download config.json: Could not resolve host: huggingface.co', 'Failed to download config.json'],
    ['Search update stopped.', 'Search update stopped'],
  ])('%s', (message, lead) => {
    expect(failureLead(message)).toBe(lead);
  });
});
