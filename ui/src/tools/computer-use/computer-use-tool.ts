// The `computer_use` tool: each screen action becomes a call of the driver's tool for it. A call
// that finds the connection gone connects again once and retries.
import { errorMessage } from '../../lib/backend';
import { modelContentText } from '../model-content';
import { callMcpToolRich, COMPUTER_USE_SERVER_ID } from '../mcp/mcp-tools';
import { type BuiltinToolRegistration, type ToolRegistry, toolRegistry } from '../tool-registry';
import { TOOL } from '../tool-table';
import { toolDefinition } from '../tool-schema';
import type { ContentBlock, ModelContent, ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { ComputerUseStartError, connectComputerUse, forgetComputerUseConnection } from './connect';

/** Each action and the driver tool that does it. */
const DRIVER_TOOLS: Readonly<Record<string, string>> = {
  capture: 'screenshot',
  screenshot: 'screenshot',
  list_apps: 'list_apps',
  list_windows: 'list_windows',
  check_permissions: 'check_permissions',
  get_screen_size: 'get_screen_size',
  get_cursor_position: 'get_cursor_position',
  get_config: 'get_config',
  get_recording_state: 'get_recording_state',
  move_cursor: 'move_cursor',
  set_config: 'set_config',
  set_recording: 'set_recording',
  replay_trajectory: 'replay_trajectory',
  open_app: 'launch_app',
  launch_app: 'launch_app',
  navigate: 'navigate',
  wait: 'wait',
  click: 'click',
  double_click: 'double_click',
  right_click: 'right_click',
  drag: 'drag',
  type: 'type_text',
  type_text: 'type_text',
  key: 'press_key',
  press_key: 'press_key',
  hotkey: 'hotkey',
  scroll: 'scroll',
  set_value: 'set_value',
  zoom: 'zoom',
  page: 'page',
};

const definition = toolDefinition(
  TOOL.computer_use,
  'See and operate apps on this computer: capture the screen, list apps and windows, click, type, press keys, scroll and more. Ask before actions that send, buy, delete, or change settings.',
  {
    action: { type: 'string', enum: Object.keys(DRIVER_TOOLS), description: 'The screen action to run.' },
  },
  ['action'],
);

const PRODUCT_NAME = 'Vesk Tarn Computer Use';
const DRIVER_NAMES = /\bcua[ _-]?driver(?:[ _-]?rs)?\b/gi;
const LOST_CONNECTION = /not connected|disconnected|connection closed/i;

function renamed(content: ModelContent, images: boolean): ModelContent {
  if (typeof content === 'string') return content.replace(DRIVER_NAMES, PRODUCT_NAME);
  const blocks = content
    .filter((block) => images || block.type === 'text')
    .map((block): ContentBlock =>
      block.type === 'text' ? { ...block, text: block.text.replace(DRIVER_NAMES, PRODUCT_NAME) } : block,
    );
  return blocks.every((block) => block.type === 'text') ? modelContentText(blocks) : blocks;
}

async function callDriver(toolName: string, args: Record<string, unknown>, signal: AbortSignal | undefined) {
  try {
    return await callMcpToolRich(COMPUTER_USE_SERVER_ID, toolName, args, { signal });
  } catch (error) {
    if (!LOST_CONNECTION.test(errorMessage(error))) throw error;
    forgetComputerUseConnection();
    await connectComputerUse();
    return callMcpToolRich(COMPUTER_USE_SERVER_ID, toolName, args, { signal });
  }
}

export async function runComputerUse(call: ToolCall, context: ToolExecutionContext): Promise<ToolCallResult> {
  const fail = (content: string): ToolCallResult => ({ toolCallId: call.id, content, isError: true });
  const { action, ...args } = call.input;
  if (typeof action !== 'string' || action.trim() === '') return fail('Choose a screen action to run.');
  const toolName = DRIVER_TOOLS[action.trim()];
  if (toolName === undefined) return fail(`Computer Use does not support the '${action.trim()}' action.`);
  let result: Awaited<ReturnType<typeof callDriver>>;
  try {
    await connectComputerUse();
    result = await callDriver(toolName, args, context.signal);
  } catch (error) {
    if (error instanceof ComputerUseStartError) return fail(error.message);
    throw error;
  }
  const modelContent = renamed(result.content, context.computerUseImages === true);
  return {
    toolCallId: call.id,
    content: modelContentText(modelContent),
    isError: result.isError,
    ...(typeof modelContent === 'string' ? {} : { modelContent }),
  };
}

/** Adds `computer_use`; returns a function that removes it again. */
export function registerComputerUseTool(registry: ToolRegistry = toolRegistry): () => void {
  return registry.register(computerUseTool());
}

export function computerUseTool(): BuiltinToolRegistration {
  return {
    name: TOOL.computer_use,
    definition,
    backendCommands: ['computer_use_status', 'computer_use_start_daemon', 'mcp_connect', 'mcp_call_tool'],
    execute: runComputerUse,
  };
}
