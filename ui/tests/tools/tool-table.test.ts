// The tool table is the one place that spells built-in tool names, and each runner it names
// registers exactly the tools the table gives it.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { registerAttachmentTools } from '../../src/tools/attachments/register';
import { registerSessionTools } from '../../src/tools/session-tools';
import { LOOP_HANDLED_TOOL_NAMES, ToolRegistry } from '../../src/tools/tool-registry';
import { BUILTIN_TOOL_NAMES, builtinToolNamesWhere, TOOL } from '../../src/tools/tool-table';
import { registerWorkspaceTools } from '../../src/tools/workspace/register';

const srcDir = resolve(__dirname, '../../src');
const tableFile = 'tools/tool-table.ts';
// Words that are shell commands, backend commands or service update targets there, not tool names.
const allowed: Record<string, readonly string[]> = {
  'tools/permissions/shell-classes.ts': ['grep'],
  'agents/agents-store.ts': ['create_bot', 'get_bot', 'stop_bot', 'delete_bot', 'list_bots'],
  'agents/bot-restore.ts': ['list_bots'],
  'memory/memory-mounts.ts': ['list_bots'],
  'remote/app-relay.ts': ['list_bots'],
  'agents/processor/app-wiring.ts': ['get_bot', 'list_bots', 'send_channel_typing'],
  'agents/channels/channels-store.ts': ['list_channels', 'connect_channel', 'disconnect_channel'],
  'agents/tools/channel-tools.ts': ['connect_channel', 'send_channel_typing'],
  'updates/service-notice.ts': ['computer_use'],
  'updates/service-targets.ts': ['computer_use'],
  'updates/service-update-actions.ts': ['computer_use'],
};

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

/** Each quoted built-in name outside comments, as "file: name". */
function spelledNames(): string[] {
  const quoted = new RegExp(`['"\`](${BUILTIN_TOOL_NAMES.join('|')})['"\`]`, 'g');
  return sourceFiles(srcDir).flatMap((path) => {
    const file = relative(srcDir, path);
    if (file === tableFile) return [];
    const code = readFileSync(path, 'utf8')
      .split('\n')
      .filter((line) => !/^\s*(\/\/|\/\*\*|\*)/.test(line))
      .join('\n');
    return [...code.matchAll(quoted)]
      .map((match) => match[1] ?? '')
      .filter((name) => !(allowed[file] ?? []).includes(name))
      .map((name) => `${file}: ${name}`);
  });
}

describe('the tool table', () => {
  it('is the only source file that spells a built-in tool name', () => {
    expect(spelledNames()).toEqual([]);
  });

  it('names each tool by itself', () => {
    expect(TOOL.read_file).toBe('read_file');
    expect(Object.keys(TOOL)).toEqual(BUILTIN_TOOL_NAMES);
  });

  it('gives each registered executor its tools', () => {
    const registry = new ToolRegistry();
    registerSessionTools(registry);
    registerAttachmentTools(registry);
    registerWorkspaceTools(registry);
    const registered = BUILTIN_TOOL_NAMES.filter((name) => registry.get(name) !== undefined);
    expect(registered).toEqual(
      builtinToolNamesWhere((entry) => entry.runs !== undefined && entry.runs !== 'loop'),
    );
    expect([...LOOP_HANDLED_TOOL_NAMES]).toEqual(['request_clarification']);
  });
});
