// What the system prompt is built from.
import type { DirectoryAccessEntry, ShellEnvironment } from '../../tools';
import type { CompactedContext } from '../context/compacted-context';
import type { PromptMemoryPack } from '../../memory';
import type { PromptSkill } from '../../skills';

export type { PromptMemoryPack, PromptSkill };

export type SystemPromptMode = 'full' | 'compact' | 'minimal';

export interface KnowledgeSource {
  sourceId: string;
  label: string;
  providerLabel: string;
  kind?: string;
  status?: string;
  description?: string;
  /** The extension that provides the source, when one does. */
  extensionId?: string;
}

export interface WorkspaceProfileFile {
  name: string;
  content: string;
  /** Only the first 24,000 characters were loaded. */
  truncated: boolean;
}

export interface WorkingStyle {
  id: string;
  label: string;
  description: string;
  promptLines: readonly string[];
}

/** A directory the turn may use; `containerPath` is where a container agent sees it. */
export interface PromptDirectory extends DirectoryAccessEntry {
  containerPath?: string;
}

/** Inputs of the system prompt that a turn request carries. */
export interface SystemPromptTurnInputs {
  workspacePath?: string | null;
  directoryAccess?: PromptDirectory[];
  gitContext?: string | null;
  workingStyle?: WorkingStyle | null;
  cavemanTalkEnabled?: boolean;
  skills?: readonly PromptSkill[];
  omittedSkillNames?: readonly string[];
  customInstructions?: string | null;
  workspaceProfileFiles?: readonly WorkspaceProfileFile[];
  compactionSummary?: string | null;
  compactedContext?: CompactedContext | null;
  workingBrief?: string | null;
  attachedMemoryPacks?: readonly PromptMemoryPack[];
  activeKnowledgeSources?: readonly KnowledgeSource[];
  systemPromptMode?: SystemPromptMode;
  systemPromptOverride?: string | null;
  /** The built-in chat commands the interface answers (names of the command table). */
  chatCommands?: readonly string[];
  now?: Date;
  localTimeZone?: string;
}

export interface SystemPromptCapabilities {
  allowShellAccess?: boolean;
  shellAvailable?: boolean;
  allowWebAccess?: boolean;
  allowWebSearch?: boolean;
  allowSubagents?: boolean;
  allowComputerUse?: boolean;
  computerUseImages?: boolean;
}

export interface SystemPromptInputs extends SystemPromptTurnInputs, SystemPromptCapabilities {
  shellEnvironment?: ShellEnvironment;
  /**
   * The core tools this turn offers (installed under its flags), in order. The Tools section
   * names these and no other loaded tool.
   */
  coreToolNames: readonly string[];
  /**
   * Every tool this turn can load (installed built-ins, MCP and extension tools). The prompt
   * names a capability only when its tools are among these.
   */
  availableToolNames: readonly string[];
}
