// How a helper's tool call is described on the board, and which calls count as risky.
import { TOOL, type ToolCall } from '../tools';
import { cut } from './text';

const RISKY_TOOLS: ReadonlySet<string> = new Set([
  TOOL.shell,
  TOOL.write_file,
  TOOL.edit_file,
  TOOL.computer_use,
]);

/** A decision without a tool name counts as risky. */
export function isRiskyTool(name: string | undefined): boolean {
  return !name || RISKY_TOOLS.has(name);
}

export const RISKY_CONSEQUENCE =
  'This may change files, run a command, or control the computer. Approve it only if it matches the task.';
export const SAFE_CONSEQUENCE =
  'This looks read-only. Approve once to let it continue, or deny it for this task.';

function textArgument(input: Record<string, unknown>, keys: string[]): string | null {
  for (const key of keys) {
    const value = input[key];
    if (typeof value === 'string' && value.trim() !== '') return cut(value, 120);
  }
  return null;
}

type Description = [keys: string[], withValue: string, without: string];

const DESCRIPTIONS: Record<string, Description> = {
  shell: [['command', 'cmd'], 'Run command: ', 'Run a command'],
  write_file: [['path', 'file', 'filePath'], 'Edit file: ', 'Edit a file'],
  edit_file: [['path', 'file', 'filePath'], 'Edit file: ', 'Edit a file'],
  read_file: [['path', 'file', 'filePath'], 'Read file: ', 'Read a file'],
  grep: [['pattern', 'query'], 'Search files for: ', 'Search files'],
  web_fetch: [['url'], 'Open web page: ', 'Open a web page'],
  web_search: [['query'], 'Search the web for: ', 'Search the web'],
  history_search: [['query'], 'Search chat history for: ', 'Search chat history'],
  history_fetch: [[], '', 'Read chat history'],
  computer_use: [[], '', 'Control the computer'],
};

export function describeRequestedAction(call: Pick<ToolCall, 'name' | 'input'>): string {
  const description = DESCRIPTIONS[call.name];
  if (description) {
    const [keys, withValue, without] = description;
    const value = textArgument(call.input, keys);
    return value === null ? without : `${withValue}${value}`;
  }
  const input = JSON.stringify(call.input ?? {});
  return input === '{}' ? call.name : `${call.name} ${cut(input, 140)}`;
}
