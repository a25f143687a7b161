// What the workspace tool executors are given: the call with its scope, and what they read and
// write besides the backend's tool commands.
import { readSandboxAccess, type SandboxAccessSetting } from '../../data/sandbox-access';
import { getSetting } from '../../data/settings';
import type { ToolCall, ToolExecutionContext } from '../types';
import { type Checkpointer, checkpointBeforeChange } from './checkpoint';
import { type ShellStateWriter, storeShellOutcome } from './shell-session-state';
import {
  storedScopeSources,
  type WorkspaceScope,
  type WorkspaceScopeSources,
} from './workspace-scope';

export interface WorkspaceToolDeps {
  scope: WorkspaceScopeSources;
  checkpoint: Checkpointer;
  storeShellOutcome: ShellStateWriter;
  contextSaverEnabled(): Promise<boolean>;
  sandboxAccess(): Promise<SandboxAccessSetting>;
}

export const storedWorkspaceToolDeps: WorkspaceToolDeps = {
  scope: storedScopeSources,
  checkpoint: checkpointBeforeChange,
  storeShellOutcome,
  contextSaverEnabled: async () =>
    (await getSetting<boolean>('context_saver_enabled').catch(() => null)) === true,
  sandboxAccess: readSandboxAccess,
};

/** One call handed to an executor. */
export interface WorkspaceCall {
  call: ToolCall;
  context: ToolExecutionContext;
  scope: WorkspaceScope;
  deps: WorkspaceToolDeps;
}
