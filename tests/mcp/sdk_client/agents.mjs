// Manages agents and a Telegram chat through the local MCP server with the official TypeScript
// SDK, as an outside agent tool would, and prints one JSON object with every answer it got.
// Usage: node agents.mjs <url> <authorization header> <workspace> <bot token>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [url, authorization, workspace, botToken] = process.argv.slice(2);
const client = new Client({ name: 'vesk-tarn-agent-manager', version: '1.0.0' });
await client.connect(
  new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: authorization } },
  }),
);
const call = (name, args) => client.callTool({ name, arguments: args });
const text = (result) => result.content[0].text;

const report = {};
report.created = await call('create_bot', { local_only: true, workspace_path: workspace });
const botId = text(report.created).split('\n')[0].replace('Agent created: ', '');
report.updated = await call('update_bot', {
  bot_id: botId,
  local_only: true,
  approval_mode: 'full',
  web_access_enabled: true,
});
report.setup = await call('setup_telegram_channel', {
  bot_token: botToken,
  chat_id: '42',
  workspace_path: workspace,
  sender_ids: ['7'],
});
report.failedSetup = await call('setup_telegram_channel', {
  bot_token: botToken,
  chat_id: '43',
  id: 'tg-broken',
  workspace_path: 'not/absolute',
  sender_ids: ['8'],
});
report.channelsAfterFailure = await call('list_channels', {});
report.sent = await call('send_channel_message', {
  channel_id: 'telegram-default',
  chat_id: 'tg:42',
  text: 'Hello from the SDK',
});
report.badArguments = await call('send_channel_message', { channel_id: 5, chat_id: 'tg:42' });
report.listed = await call('list_bots', {});
report.groups = await call('get_sender_groups', {});
report.deleted = [];
for (const agent of JSON.parse(text(report.listed))) {
  report.deleted.push(await call('delete_bot', { bot_id: agent.id }));
}
report.listedAfterDelete = await call('list_bots', {});
await client.close();
console.log(JSON.stringify(report));
