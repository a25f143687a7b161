// Adds a provider through the local MCP server with the official TypeScript SDK, as an outside
// agent tool would, and prints the answer as one JSON object.
// Usage: node providers.mjs <url> <authorization header> <provider name> <base url>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [url, authorization, name, baseUrl] = process.argv.slice(2);
const client = new Client({ name: 'vesk-tarn-provider-manager', version: '1.0.0' });
await client.connect(
  new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: authorization } },
  }),
);
const created = await client.callTool({
  name: 'configure_provider',
  arguments: { action: 'create', provider_id: 'outside-provider', name, type: 'ollama', base_url: baseUrl },
});
await client.close();
console.log(JSON.stringify({ created }));
