// Drives the local MCP server with the official TypeScript SDK over Streamable HTTP and prints
// one JSON object describing what it saw. Usage: node client.mjs <url> <authorization header>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [url, authorization] = process.argv.slice(2);

async function connect(headers) {
  const client = new Client({ name: 'vesk-tarn-sdk-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } });
  await client.connect(transport);
  return client;
}

async function refusal(headers) {
  try {
    const client = await connect(headers);
    await client.close();
    return { status: 'connected' };
  } catch (error) {
    return { status: error?.code ?? null, message: String(error?.message ?? error) };
  }
}

const report = {};
const client = await connect({ Authorization: authorization });
report.serverVersion = client.getServerVersion();
report.tools = (await client.listTools()).tools.map((tool) => tool.name);
report.conversations = await client.callTool({ name: 'list_conversations', arguments: { limit: 5 } });
report.unknown = await client.callTool({ name: 'no_such_tool', arguments: {} });
report.approvals = await client.callTool({ name: 'list_pending_approvals', arguments: {} });
await client.close();
report.wrongToken = await refusal({ Authorization: 'Bearer not-the-token' });
report.foreignOrigin = await refusal({ Authorization: authorization, Origin: 'http://evil.example' });
console.log(JSON.stringify(report));
