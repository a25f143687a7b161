// Answers the newest approval waiting in the application through the local MCP server, as an
// outside agent would, and prints one JSON object with what it listed and what it was told.
// Usage: node approve.mjs <url> <authorization header> <decision>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [url, authorization, decision] = process.argv.slice(2);
const client = new Client({ name: 'vesk-tarn-approver', version: '1.0.0' });
await client.connect(
  new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: authorization } },
  }),
);
const listed = await client.callTool({ name: 'list_pending_approvals', arguments: {} });
const pending = JSON.parse(listed.content[0].text);
const answer = await client.callTool({
  name: 'respond_pending_approval',
  arguments: { request_id: pending[0]?.id ?? '', decision },
});
await client.close();
console.log(JSON.stringify({ pending, answer }));
