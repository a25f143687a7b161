// The task list of every session the window knows, for the chat to render and the tools to change.
import { create } from 'zustand';
import {
  type ApprovalOutcome,
  markApprovalDecision,
  markWaitingOnApproval,
  type SessionTask,
} from '../../data/session-tasks';

interface SessionTaskState {
  tasksBySession: Readonly<Record<string, readonly SessionTask[]>>;
}

export const useSessionTaskStore = create<SessionTaskState>(() => ({ tasksBySession: {} }));

const noTasks: readonly SessionTask[] = [];

/** Writes a session's list into its stored session state. */
export type SessionTaskWriter = (sessionId: string, tasks: readonly SessionTask[]) => Promise<void>;

/** Reads and changes session task lists; every change is written through before it shows. */
export class SessionTaskLists {
  constructor(
    private readonly store = useSessionTaskStore,
    private writer: SessionTaskWriter | null = null,
  ) {}

  /** Where lists are stored; without a writer they live only in the window. */
  setWriter(writer: SessionTaskWriter | null): void {
    this.writer = writer;
  }

  tasksOf(sessionId: string): readonly SessionTask[] {
    return this.store.getState().tasksBySession[sessionId] ?? noTasks;
  }

  /** Shows a list read from the stored session, without writing it back. */
  load(sessionId: string, tasks: readonly SessionTask[]): void {
    this.show(sessionId, tasks);
  }

  /** Stores and shows a new list; rejects (showing nothing new) when storing fails. */
  async replace(sessionId: string, tasks: readonly SessionTask[]): Promise<void> {
    await this.writer?.(sessionId, tasks);
    this.show(sessionId, tasks);
  }

  /** Approval marks never fail their caller. */
  async markWaitingOnApproval(sessionId: string | undefined, title: string): Promise<void> {
    if (sessionId)
      await this.replaceQuietly(sessionId, markWaitingOnApproval(this.tasksOf(sessionId), title));
  }

  async markApprovalDecision(sessionId: string | undefined, decision: ApprovalOutcome): Promise<void> {
    if (sessionId)
      await this.replaceQuietly(sessionId, markApprovalDecision(this.tasksOf(sessionId), decision));
  }

  private async replaceQuietly(sessionId: string, tasks: readonly SessionTask[]): Promise<void> {
    try {
      await this.replace(sessionId, tasks);
    } catch {
      // The approval goes on without the mark.
    }
  }

  private show(sessionId: string, tasks: readonly SessionTask[]): void {
    this.store.setState((state) => ({ tasksBySession: { ...state.tasksBySession, [sessionId]: tasks } }));
  }
}

/** The lists of this interface run. */
export const sessionTaskLists = new SessionTaskLists();
