// Times echo round trips of the official TypeScript SDK client against server-everything, over
// stdio and over Streamable HTTP, and prints their medians as one JSON object.
// Usage: node round_trips.mjs <server-everything index.js> <http url> <count>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [serverScript, url, countText] = process.argv.slice(2);
const count = Number(countText);

async function medianMs(transport) {
  const client = new Client({ name: 'vesk-tarn-bench', version: '1.0.0' });
  await client.connect(transport);
  const times = [];
  for (let i = 0; i < count + 50; ++i) {
    const start = process.hrtime.bigint();
    await client.callTool({ name: 'echo', arguments: { message: 'ping' } });
    if (i >= 50) times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  await client.close();
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const stdio = await medianMs(
  new StdioClientTransport({ command: 'node', args: [serverScript, 'stdio'], stderr: 'ignore' }));
const http = await medianMs(new StreamableHTTPClientTransport(new URL(url)));
process.stdout.write(JSON.stringify({ stdio_p50_ms: stdio, http_p50_ms: http }) + '\n');
