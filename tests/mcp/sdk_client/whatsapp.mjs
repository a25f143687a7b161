// Starts a WhatsApp pairing through the local MCP server with the official TypeScript SDK, as an
// outside agent tool would, and prints the tool's answer as one JSON object.
// Usage: node whatsapp.mjs <url> <authorization header> <connection name>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [url, authorization, name] = process.argv.slice(2);
const client = new Client({ name: 'vesk-tarn-whatsapp-pairing', version: '1.0.0' });
await client.connect(
  new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: authorization } },
  }),
);
const answer = await client.callTool({ name: 'connect_whatsapp', arguments: { name } });
await client.close();
console.log(JSON.stringify(answer));
