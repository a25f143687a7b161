// The built-in web fetch source goes through the backend's guarded page fetch, never the shell's
// HTTP extension.
import { describe, expect, it } from 'vitest';
import { BUILTIN_SOURCE_SERVER, fetchLiveSource } from '../../src/tasks/live-sources';
import { useTasksBackend } from '../support/tasks-db';

const backend = useTasksBackend();

const page = (url: string) => ({ serverId: BUILTIN_SOURCE_SERVER, toolName: 'web_fetch', arguments: { url } });

describe('the built-in web fetch source', () => {
  it('reads the page through tool_web_fetch, HTML as Markdown', async () => {
    backend.commands.set('tool_web_fetch', (args) => ({
      success: true,
      url: args.url,
      content: '<html><head><title>Prices</title></head><body><p>Now <b>12 EUR</b></p></body></html>',
      content_type: 'text/html',
      format: 'html',
      truncated: false,
    }));
    await expect(fetchLiveSource(page(' https://shop.example/item '))).resolves.toBe('# Prices\n\nNow **12 EUR**');
    expect(backend.callsOf('tool_web_fetch')).toEqual([{ url: 'https://shop.example/item' }]);
    expect(backend.calls.filter((call) => call.cmd.startsWith('plugin:http'))).toEqual([]);
  });

  it('fails with the refusal the backend gives', async () => {
    backend.commands.set('tool_web_fetch', (args) => ({
      success: false,
      url: args.url,
      content: 'Only public web addresses are allowed.',
      content_type: null,
      format: 'text',
      truncated: false,
    }));
    await expect(fetchLiveSource(page('http://127.0.0.1:9/admin'))).rejects.toThrow(
      'Only public web addresses are allowed.',
    );
    expect(backend.calls.filter((call) => call.cmd.startsWith('plugin:http'))).toEqual([]);
  });

  it.each([
    ['', 'Built-in web fetch sources require a non-empty url.'],
    ['file:///etc/passwd', 'Built-in web fetch sources need an http or https url.'],
  ])('refuses %j before asking the backend', async (url, message) => {
    await expect(fetchLiveSource(page(url))).rejects.toThrow(message);
    expect(backend.callsOf('tool_web_fetch')).toEqual([]);
  });
});
