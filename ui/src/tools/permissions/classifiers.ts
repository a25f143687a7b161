// The permission classes of the built-in tools: for each, the rule key, risk and the texts shown
// when the user is asked about a call.
import { findPathRoot, type PathRoot, resolveWorkspacePath } from '../../lib/paths';
import type { DirectoryAccessEntry, PermissionDescriptor, RiskLevel, ToolCall } from '../types';
import { classifyShellCommand, shellPrefixRule } from './shell-classes';
import { fnv1aBase36 } from '../../lib/hash';
import type { McpServerConfig } from '../mcp/mcp-commands';
import type { CallCard } from './card-detail';
import {
  configuredMcpAddress,
  configuredMcpProgram,
  installedMcpProgram,
  MCP_PROGRAM_RULE_PREFIX,
  REPOSITORY_SCRIPTS_TEXT,
  startedMcpServer,
} from './mcp-program';
import { playbookScheduleCard, scheduledTaskCard } from './scheduled-run';

export type RuntimeId = 'host' | 'container';

export interface ClassifyOptions {
  workspacePath?: string;
  directoryAccess?: readonly DirectoryAccessEntry[];
  runtimeId?: RuntimeId;
  blockedPatterns: readonly string[];
  /** Recognises generated MCP tool names. */
  isMcpTool?: (name: string) => boolean;
  /** The saved MCP servers, for a call that starts one; when absent, none is known. */
  mcpServers?: readonly McpServerConfig[];
}

export const FIXED_BLOCKED_PATTERNS: readonly string[] = [
  '.ssh',
  '.gnupg',
  '.aws',
  '.env',
  'credentials',
  'private_key',
  'id_rsa',
  'id_ed25519',
];

/** The allowlist's own patterns joined with the fixed ones, without repeats. */
export function blockedPatternsOf(mountAllowlist: unknown): string[] {
  const own = (mountAllowlist as { blockedPatterns?: unknown } | null)?.blockedPatterns;
  const patterns = Array.isArray(own) ? own.filter((item): item is string => typeof item === 'string') : [];
  return [...new Set([...patterns, ...FIXED_BLOCKED_PATTERNS])];
}

export function isBlockedPath(resolvedPath: string, patterns: readonly string[]): boolean {
  const lowered = resolvedPath.toLowerCase();
  return patterns.some((pattern) => {
    const needle = pattern.trim().toLowerCase();
    return needle !== '' && lowered.includes(needle);
  });
}

const COMPUTER_VIEW_ACTIONS = new Set([
  'capture',
  'screenshot',
  'list_apps',
  'list_windows',
  'get_screen_size',
  'get_cursor_position',
  'get_config',
  'get_recording_state',
  'zoom',
  'wait',
]);

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function firstText(input: ToolCall['input'], keys: readonly string[]): string | null {
  for (const key of keys) {
    const value = text(input[key]);
    if (value !== null) return value;
  }
  return null;
}

export function descriptor(
  ruleKey: string,
  title: string,
  description: string,
  risk: RiskLevel,
  detail: string | null,
  chatAnswerAllowed: boolean,
): PermissionDescriptor {
  return {
    ruleKey,
    title,
    description,
    detail,
    risk,
    rememberLabel: 'Allow Similar',
    allowLabel: 'Allow Once',
    denyLabel: 'Deny',
    chatAnswerAllowed,
  };
}

interface PathPlace {
  blocked: boolean;
  root: PathRoot | null;
  location: string;
}

function placeOf(path: string, options: ClassifyOptions): PathPlace {
  const resolved = resolveWorkspacePath(path, options.workspacePath);
  const root = findPathRoot(resolved, options.workspacePath, options.directoryAccess);
  const hasWorkspace = Boolean(options.workspacePath);
  let location: string;
  if (!root) location = hasWorkspace ? 'the configured directories' : 'the current project';
  else if (root.kind === 'primary') location = hasWorkspace ? 'its workspace' : 'the current project';
  else
    location =
      root.access === 'read_only' ? 'a read-only additional directory' : 'an additional read-write directory';
  return { blocked: isBlockedPath(resolved, options.blockedPatterns), root, location };
}

const PRIVATE_TEXT = 'Private file names stay blocked.';

function readDescriptor(
  path: string,
  detail: string | null,
  options: ClassifyOptions,
  texts: { privateTitle: string; title: string; verb: string },
): PermissionDescriptor {
  const place = placeOf(path, options);
  if (place.blocked)
    return descriptor('files.private', texts.privateTitle, PRIVATE_TEXT, 'high', detail, false);
  if (place.root) {
    return descriptor(
      'files.read.workspace',
      texts.title,
      `${texts.verb} in ${place.location}.`,
      'low',
      detail,
      true,
    );
  }
  return descriptor(
    'files.read.other',
    texts.title,
    `${texts.verb} outside the configured directories.`,
    'high',
    detail,
    true,
  );
}

function writeDescriptor(path: string, options: ClassifyOptions): PermissionDescriptor {
  const place = placeOf(path, options);
  if (place.blocked)
    return descriptor('files.private', 'Change a private file', PRIVATE_TEXT, 'high', path, false);
  if (place.root?.access === 'read_only') {
    return descriptor(
      'files.write.readonly',
      'Change a read-only directory',
      'Changes a file in a read-only additional directory.',
      'high',
      path,
      false,
    );
  }
  if (place.root) {
    return descriptor(
      'files.write.workspace',
      'Change files',
      `Changes a file in ${place.location}.`,
      'medium',
      path,
      true,
    );
  }
  return descriptor(
    'files.write.other',
    'Change files',
    'Changes files outside the configured directories.',
    'high',
    path,
    false,
  );
}

function shellDescriptor(command: string, runtime: RuntimeId): PermissionDescriptor {
  const commandClass = classifyShellCommand(command);
  const risk: RiskLevel =
    runtime === 'container' ? commandClass.risk : commandClass.risk === 'low' ? 'medium' : 'high';
  const where =
    runtime === 'container' ? ' It will run inside the container.' : ' It will run on this device.';
  return {
    ...descriptor(
      `terminal.${runtime}.${commandClass.key}`,
      commandClass.title,
      commandClass.description + where,
      risk,
      command,
      runtime === 'container' && risk !== 'high',
    ),
    rememberLabel: commandClass.rememberLabel,
    prefixRule: shellPrefixRule(command),
  };
}

function imageDetail(input: ToolCall['input']): string | null {
  const first = Array.isArray(input.images)
    ? (input.images[0] as Record<string, unknown> | undefined)
    : undefined;
  if (first && typeof first === 'object') {
    const fromImage = firstText(first, ['attachment_id', 'path']);
    if (fromImage !== null) return fromImage;
  }
  return firstText(input, ['attachment_id', 'path']);
}

function isComputerViewAction(input: ToolCall['input']): boolean {
  const action = text(input.action);
  if (action === null) return false;
  if (COMPUTER_VIEW_ACTIONS.has(action)) return true;
  return action === 'page' && (input.page_action === 'get_text' || input.page_action === 'query_dom');
}

function integrationReadDetail(input: ToolCall['input']): string | null {
  return firstText(input, ['query', 'skill', 'conversation_id', 'pack_id', 'message_id', 'session_id']);
}

type Classifier = (input: ToolCall['input'], options: ClassifyOptions) => PermissionDescriptor;

const manageAppTools: Classifier = (input) =>
  descriptor(
    'integrations.manage',
    'Manage app tools or configuration',
    'Changes saved tools, settings, or internal app data.',
    'high',
    firstText(input, ['repo', 'server_name', 'provider_id', 'skill', 'conversation_id', 'shortcut_id', 'name']),
    false,
  );

// A program started as the user, an address a server is reached at, or a task that runs later on
// its own: the card shows it, and a saved choice covers that one only.
function cardDescriptor(card: CallCard): PermissionDescriptor {
  const shown = descriptor(card.ruleKey, card.title, card.description, 'high', card.detail, false);
  return card.ruleKey.startsWith(MCP_PROGRAM_RULE_PREFIX) ? { ...shown, rememberLabel: 'Allow Same Command' } : shown;
}

const cardOrManage = (card: CallCard | null, input: ToolCall['input'], options: ClassifyOptions) =>
  card ? cardDescriptor(card) : manageAppTools(input, options);

/** How each permission class describes a call; the tool table says which class a tool has. */
export const CLASSIFIERS = {
  'file.read': (input, options) => {
    const path = text(input.path) ?? '';
    return readDescriptor(path, path, options, {
      privateTitle: 'Open a private file',
      title: 'Read a file',
      verb: 'Reads a file',
    });
  },
  'file.write': (input, options) => writeDescriptor(text(input.path) ?? '', options),
  'file.search': (input, options) => {
    const path = firstText(input, ['path', 'cwd']) ?? '.';
    return readDescriptor(path, text(input.pattern) ?? path, options, {
      privateTitle: 'Search private files',
      title: 'Search files',
      verb: 'Searches files',
    });
  },
  terminal: (input, options) => shellDescriptor(text(input.command) ?? '', options.runtimeId ?? 'host'),
  'shell.job.read': (input) =>
    descriptor(
      'shell.job.read',
      'Check a background command',
      'Reads output from a command that was already approved.',
      'low',
      text(input.job_id),
      true,
    ),
  'shell.job.kill': (input) =>
    descriptor(
      'shell.job.kill',
      'Stop a background command',
      'Stops a command that was started in the background.',
      'low',
      text(input.job_id),
      true,
    ),
  'attachment.read': (input) =>
    descriptor(
      'attachments.read',
      'Read an attached file',
      'Reads a text file attached to this chat.',
      'low',
      text(input.attachment_id),
      true,
    ),
  vision: (input) =>
    descriptor(
      'vision.analyze',
      'Analyze an image',
      'Reads an image from this chat or workspace.',
      'low',
      imageDetail(input),
      true,
    ),
  web: (input) =>
    descriptor(
      'web.access',
      'Go online',
      'Looks something up on the public web.',
      'medium',
      firstText(input, ['url', 'query']),
      true,
    ),
  history: (input) =>
    descriptor(
      'history.search',
      'Search chat history',
      'Searches chat history.',
      'medium',
      firstText(input, ['query', 'chat_id']),
      false,
    ),
  computer: (input) =>
    isComputerViewAction(input)
      ? descriptor(
          'computer.view',
          'Use Computer Use',
          'Reads an app window. Screen details and screenshots may go to the selected model.',
          'medium',
          firstText(input, ['app', 'url', 'action']),
          false,
        )
      : descriptor(
          'computer.control',
          'Control apps with Computer Use',
          'Opens apps, clicks, types, presses keys, or changes an app window. Updated screen details may go to the selected model.',
          'high',
          firstText(input, ['app', 'url', 'action']),
          false,
        ),
  'tools.search': (input) =>
    descriptor(
      'integrations.read',
      'Search available tools',
      'Searches built-in and connected tools without running them yet.',
      'low',
      text(input.query),
      true,
    ),
  'mcp.servers': (input) =>
    descriptor(
      'integrations.read',
      'Check installed tools',
      'Checks which MCP servers are already set up.',
      'low',
      integrationReadDetail(input),
      true,
    ),
  'mcp.tools': (input) =>
    descriptor(
      'integrations.read',
      'Check installed tools',
      'Checks which connected tools are available right now.',
      'low',
      integrationReadDetail(input),
      true,
    ),
  'app.read': (input) =>
    descriptor(
      'integrations.read',
      'Read app data',
      'Inspects configured app data without changing it.',
      'low',
      integrationReadDetail(input),
      true,
    ),
  'app.manage': manageAppTools,
  // A create or update of a task that runs later on its own; listing, pausing and deleting manage the app.
  'task.schedule': (input, options) => cardOrManage(scheduledTaskCard(input, options.workspacePath), input, options),
  'playbook.schedule': (input, options) => cardOrManage(playbookScheduleCard(input), input, options),
  // A program the server starts, or an address it is reached at, gets a card and a saved choice
  // of its own: the one a call sets, or else the saved one a connect or update starts.
  'mcp.configure': (input, options) => {
    const card =
      configuredMcpProgram(input) ??
      configuredMcpAddress(input, options.mcpServers) ??
      startedMcpServer(input, options.mcpServers);
    return cardOrManage(card, input, options);
  },
  // An install that starts a program, or lets the repository's own scripts run, says so, and a
  // saved choice covers that one program or repository only.
  'mcp.install': (input, options) => {
    const program = installedMcpProgram(input);
    if (program) return cardDescriptor(program);
    if (input.run_install_scripts !== true) return manageAppTools(input, options);
    const repo = firstText(input, ['repo']);
    return descriptor(
      `integrations.install_scripts.${fnv1aBase36((repo ?? '').trim().toLowerCase())}`,
      "Install and run the repository's code",
      REPOSITORY_SCRIPTS_TEXT,
      'high',
      repo,
      false,
    );
  },
} satisfies Record<string, Classifier>;

export type PermissionClass = keyof typeof CLASSIFIERS;
