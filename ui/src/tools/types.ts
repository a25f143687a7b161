// Records shared by the tool catalog, the dispatcher, the permission check and the agent loop.
import type { KeptReads } from '../data/kept-reads';
import type { DirectoryAccessEntry, DirectoryAccessMode } from '../lib/paths';

export type JsonObject = Record<string, unknown>;

/** A tool as the model sees it; `input_schema` is a JSON Schema whose root is an object. */
export interface ToolDefinition {
  name: string;
  description: string;
  input_schema: JsonObject & { type: 'object'; properties: JsonObject; required?: string[] };
}

/** One call the model asked for; `input` is `{}` when the model sent no arguments. */
export interface ToolCall {
  id: string;
  name: string;
  input: JsonObject;
}

export interface TextContentBlock {
  type: 'text';
  text: string;
}

export interface ImageContentBlock {
  type: 'image';
  source: { type: 'base64'; media_type: string; data: string };
}

export type ContentBlock = TextContentBlock | ImageContentBlock;

/** What the model receives instead of `content` when a result carries it. */
export type ModelContent = string | ContentBlock[];

export interface ToolCallResult {
  toolCallId: string;
  /** Plain text the chat shows and stores. */
  content: string;
  isError: boolean;
  metadata?: JsonObject;
  modelContent?: ModelContent;
}

export type { DirectoryAccessEntry, DirectoryAccessMode };

/**
 * Switches a turn's caller sets. Each one counts only when explicitly false, except
 * `allowComputerUse`, which counts only when explicitly true.
 */
export interface ToolCapabilityFlags {
  allowShellAccess?: boolean;
  shellAvailable?: boolean;
  allowFileEdits?: boolean;
  allowWebAccess?: boolean;
  allowWebSearch?: boolean;
  searchLensEnabled?: boolean;
  allowSubagents?: boolean;
  allowComputerUse?: boolean;
  computerUseImages?: boolean;
}

export type PermissionAnswer = 'allow' | 'deny';

/** Everything an executor may need about the turn it runs in. */
export interface ToolExecutionContext extends ToolCapabilityFlags {
  conversationId?: string;
  turnId?: string;
  sessionId?: string;
  /** The chat sender for agent turns. */
  requesterId?: string;
  /** Set when the agent runs in a container. */
  containerBotId?: string;
  workspacePath?: string;
  directoryAccess?: DirectoryAccessEntry[];
  providerConfig?: unknown;
  availableProviders?: unknown[];
  model?: string;
  skills?: unknown[];
  signal?: AbortSignal;
  requestPermission?: (call: ToolCall) => Promise<PermissionAnswer>;
  onEvent?: (event: JsonObject) => void;
  loadedToolNames?: string[];
  activeKnowledgeSources?: unknown[];
  trackFileChanges?: boolean;
  /** The turn's kept reads of its scope and settings; without them each call reads anew. */
  reads?: KeptReads;
}

export type RiskLevel = 'low' | 'medium' | 'high';

export interface PrefixRule {
  prefix: string;
  ruleKey: string;
}

/** How a call is presented for approval and which saved rule or approval covers it. */
export interface PermissionDescriptor {
  ruleKey: string;
  title: string;
  description: string;
  /** The path, command, URL, query or id the call acts on. */
  detail: string | null;
  risk: RiskLevel;
  rememberLabel: 'Allow Similar' | 'Allow Same Command';
  allowLabel: 'Allow Once';
  denyLabel: 'Deny';
  /** Only for `shell`. */
  prefixRule?: PrefixRule;
  /** Whether an answer given from a chat may settle this request. */
  chatAnswerAllowed: boolean;
}
