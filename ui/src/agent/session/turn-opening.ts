// What a session turn reads before it starts: the conversation, its stored directory list and
// rules, and the setting reads started beside them.
import type { Conversation } from '../../data/conversations';
import type { ModelAssignments } from '../../models/tasks/model-assignments';
import type { TurnRule } from '../rules/turn-rule';

/** What a turn reads first, needing no more than the conversation's id. */
export interface TurnOpening {
  /** Null when the conversation does not exist. */
  conversation: Conversation | null;
  /** The conversation's stored directory list. */
  storedAccess: unknown;
  rules: TurnRule[];
  /** Whether the conversation had messages before this turn's. */
  hasMessages: boolean;
  /** The turn's setting reads, when they were started beside the opening. */
  settings?: TurnSettingReads;
  /** The repository summary of the workspace a send had settled, asked beside the opening. */
  settledGit?: { workspacePath: string; summary: Promise<string | null> };
}

/** The settings a turn reads, which need neither its conversation nor its workspace. */
export interface TurnSettingReads {
  workingStyleFallback: Promise<string | null>;
  profileEnabled: Promise<boolean>;
  cavemanTalk: Promise<boolean | null>;
  hostPlatform: Promise<string | undefined>;
  assignments: Promise<ModelAssignments>;
}
