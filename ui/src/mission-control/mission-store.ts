// The missions of this window: every operation of the board and the tools, the waiting
// approvals and the aborts of running helpers. Changes notify subscribers and bump a version.
import type { PermissionAnswer, ToolCall } from '../tools';
import {
  changeCard,
  type CardChange,
  DEFAULT_OBJECTIVE,
  defaultDraft,
  logged,
  orderMissions,
  settleMission,
} from './mission-rules';
import { answerDecisions, newDecision, ruledAnswer } from './decision-rules';
import { BUILT_IN_PRESETS, CUSTOM_PRESETS_STORAGE_KEY, parseCustomPresets } from './presets';
import { describeRequestedAction, isRiskyTool } from './requested-action';
import { comparable, counted, randomId } from './text';
import type {
  ApprovalMode,
  ApprovalRule,
  Decision,
  Mission,
  MissionControlState,
  TaskCard,
  TaskForcePreset,
} from './types';

export const AUTO_ASSIGN = 'Auto-assign';

export interface MissionSnapshot {
  version: number;
  presets: TaskForcePreset[];
  runs: Mission[];
  /** A problem with the saved missions the board shows, else null. */
  notice: string | null;
}

export interface OpenMissionInput {
  conversationId: string;
  missionId?: string;
  objective?: string;
}

export interface StartCardInput extends OpenMissionInput {
  preset: TaskForcePreset;
  title?: string;
  description?: string;
  dependencies?: string[];
}

/** Where custom presets are kept; the window's local storage by default. */
export interface PresetStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** `save` tells whether the missions changed and are to be saved (a restore is not). */
export interface StoreChange {
  save: boolean;
}

type Waiter = (answer: PermissionAnswer) => void;

const runKey = (missionId: string, cardId: string) => `${missionId}:${cardId}`;
const nowText = () => new Date().toISOString();

export class MissionStore {
  private state: MissionControlState = { runs: [], activeByConversation: {} };
  private customPresets: TaskForcePreset[];
  /** Ephemeral presets are found by their cards but never listed or stored. */
  private readonly ephemeralPresets = new Map<string, TaskForcePreset>();
  private readonly listeners = new Set<(change: StoreChange) => void>();
  private readonly waiters = new Map<string, Waiter>();
  private readonly controllers = new Map<string, AbortController>();
  private version = 0;
  private cached: MissionSnapshot | null = null;
  private notice: string | null = null;

  constructor(private readonly storage: PresetStorage | null = globalThis.localStorage ?? null) {
    this.customPresets = parseCustomPresets(storage?.getItem(CUSTOM_PRESETS_STORAGE_KEY) ?? null);
  }

  subscribe(listener: (change: StoreChange) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  snapshot(): MissionSnapshot {
    this.cached ??= {
      version: this.version,
      presets: this.presets(),
      runs: orderMissions(this.state.runs),
      notice: this.notice,
    };
    return this.cached;
  }

  setNotice(notice: string | null): void {
    this.notice = notice;
    this.changed(false);
  }

  presets(): TaskForcePreset[] {
    return [...BUILT_IN_PRESETS, ...this.customPresets];
  }

  presetById(id: string): TaskForcePreset | undefined {
    return this.presets().find((preset) => preset.id === id) ?? this.ephemeralPresets.get(id);
  }

  addPreset(preset: TaskForcePreset): void {
    if (preset.category === 'ephemeral') {
      this.ephemeralPresets.set(preset.id, preset);
      return;
    }
    this.customPresets = [preset, ...this.customPresets];
    this.storage?.setItem(CUSTOM_PRESETS_STORAGE_KEY, JSON.stringify(this.customPresets));
    this.changed(false);
  }

  mission(id: string): Mission | undefined {
    return this.state.runs.find((mission) => mission.id === id);
  }

  card(missionId: string, cardId: string): TaskCard | undefined {
    return this.mission(missionId)?.cards.find((card) => card.id === cardId);
  }

  /** What is saved: every mission in list order and the active missions. */
  saved(): MissionControlState {
    return { runs: orderMissions(this.state.runs), activeByConversation: { ...this.state.activeByConversation } };
  }

  /** Replaces every mission with restored ones, without a save. */
  replace(state: MissionControlState): void {
    this.state = state;
    this.changed(false);
  }

  openMission(input: OpenMissionInput): Mission {
    const named = input.missionId ? this.mission(input.missionId) : undefined;
    const objective = input.objective?.trim() ?? '';
    if (named) return objective ? this.setObjective(named.id, objective) : named;
    const activeId = this.state.activeByConversation[input.conversationId];
    const active = activeId ? this.mission(activeId) : undefined;
    if (
      active &&
      active.status !== 'complete' &&
      (objective === '' ||
        active.cards.length === 0 ||
        comparable(active.objective) === comparable(objective))
    ) {
      return objective ? this.setObjective(active.id, objective) : active;
    }
    return this.addMission(input.conversationId, objective, 'running', 'Started from your chat');
  }

  createMission(conversationId: string, objective = ''): Mission {
    return this.addMission(conversationId, objective.trim(), 'idle', 'Created in Mission Control');
  }

  startCard(input: StartCardInput): { mission: Mission; card: TaskCard } {
    const mission = this.openMission(input);
    const { preset } = input;
    const title = input.title?.trim() || preset.name;
    const card = this.newCard(mission, {
      title,
      ownerPresetId: preset.id,
      ownerName: preset.name,
      column: 'active',
      status: 'running',
      description: input.description?.trim() || preset.promptStarter,
      dependencies: input.dependencies ?? [],
      evidence: [`${preset.name} started`],
      nextAction: 'Working',
      startedAt: nowText(),
    });
    this.update(mission.id, card.id, (m) =>
      logged({ ...m, cards: [...m.cards, card] }, `${preset.name} started: ${title}`),
    );
    return { mission: this.mission(mission.id)!, card };
  }

  /** A card waiting in the backlog; `owner` is set when a preset is already chosen. */
  queueCard(
    missionId: string,
    input: { title?: string; description?: string; owner?: TaskForcePreset; dependencies?: string[] },
  ): TaskCard | undefined {
    const mission = this.mission(missionId);
    if (!mission) return undefined;
    const title = input.title?.trim() || 'New task';
    const card = this.newCard(mission, {
      title,
      ownerPresetId: input.owner?.id ?? '',
      ownerName: input.owner?.name ?? AUTO_ASSIGN,
      column: 'backlog',
      status: 'queued',
      description: input.description?.trim() ?? '',
      dependencies: input.dependencies ?? [],
      evidence: [],
      nextAction: 'Waiting to start',
      startedAt: null,
    });
    this.update(missionId, card.id, (m) => logged({ ...m, cards: [...m.cards, card] }, `Queued: ${title}`));
    return card;
  }

  /** A queued card handed to `preset` and marked running. */
  assignCard(missionId: string, cardId: string, preset: TaskForcePreset): void {
    const card = this.card(missionId, cardId);
    if (!card) return;
    this.updateCard(
      missionId,
      cardId,
      {
        ownerPresetId: preset.id,
        ownerName: preset.name,
        status: 'running',
        column: 'active',
        nextAction: 'Working',
        evidence: [`${preset.name} started`],
        startedAt: card.startedAt ?? nowText(),
      },
      `${preset.name} started: ${card.title}`,
    );
  }

  updateCard(missionId: string, cardId: string, change: CardChange, log?: string): void {
    const now = nowText();
    this.update(missionId, cardId, (mission) =>
      logged(
        {
          ...mission,
          cards: mission.cards.map((card) => (card.id === cardId ? changeCard(card, change, now) : card)),
        },
        log,
      ),
    );
  }

  markDone(missionId: string, cardId: string): void {
    this.updateCard(missionId, cardId, { status: 'done', column: 'done' }, 'Marked done');
  }

  markAllReviewedDone(missionId: string): void {
    const mission = this.mission(missionId);
    if (!mission) return;
    const reviewed = mission.cards.filter((card) => card.status === 'review' || card.column === 'review');
    if (reviewed.length === 0) return;
    const ids = new Set(reviewed.map((card) => card.id));
    const now = nowText();
    this.update(missionId, null, (m) =>
      logged(
        {
          ...m,
          cards: m.cards.map((card) =>
            ids.has(card.id) ? changeCard(card, { status: 'done', column: 'done' }, now) : card,
          ),
        },
        `Marked ${counted(reviewed.length, 'task', 'tasks')} done`,
      ),
    );
  }

  /** Registers the abort controller of a card's run; answers a function that removes it. */
  registerRun(missionId: string, cardId: string, controller: AbortController): () => void {
    const key = runKey(missionId, cardId);
    this.controllers.set(key, controller);
    return () => {
      if (this.controllers.get(key) === controller) this.controllers.delete(key);
    };
  }

  stopCard(missionId: string, cardId: string): void {
    this.controllers.get(runKey(missionId, cardId))?.abort();
    this.rejectPendingOf(missionId, cardId);
    this.updateCard(
      missionId,
      cardId,
      { status: 'blocked', column: 'blocked', nextAction: 'You stopped this one', evidence: ['Stopped'] },
      'You stopped this task',
    );
  }

  stopMission(missionId: string): void {
    const mission = this.mission(missionId);
    if (!mission) return;
    for (const card of mission.cards) {
      if (card.status === 'running' || card.status === 'waiting_on_approval') {
        this.stopCard(missionId, card.id);
      } else if (card.status === 'queued') {
        this.updateCard(
          missionId,
          card.id,
          { status: 'blocked', column: 'blocked', evidence: ['Stopped before it started'] },
          `You stopped: ${card.title}`,
        );
      }
    }
  }

  deleteMission(missionId: string): void {
    const mission = this.mission(missionId);
    if (!mission) return;
    for (const card of mission.cards) this.controllers.get(runKey(missionId, card.id))?.abort();
    this.rejectPending(missionId, () => true);
    const runs = this.state.runs.filter((m) => m.id !== missionId);
    const activeByConversation = { ...this.state.activeByConversation };
    if (activeByConversation[mission.sourceConversationId] === missionId) {
      const other = orderMissions(runs).find(
        (m) => m.sourceConversationId === mission.sourceConversationId,
      );
      if (other) activeByConversation[mission.sourceConversationId] = other.id;
      else delete activeByConversation[mission.sourceConversationId];
    }
    this.state = { runs, activeByConversation };
    this.changed();
  }

  /**
   * The answer to a helper's tool call: a remembered rule or auto-approval answers at once,
   * else a pending decision waits on the board.
   */
  requestApproval(
    missionId: string,
    cardId: string,
    preset: TaskForcePreset,
    call: ToolCall,
  ): Promise<PermissionAnswer> {
    const mission = this.mission(missionId);
    if (!mission) return Promise.resolve('deny');
    const ruled = ruledAnswer(mission, preset.id, call.name);
    if (ruled) {
      const action = describeRequestedAction(call);
      const [rule, reason] = ruled;
      const allow = rule === 'approve';
      this.updateCard(
        missionId,
        cardId,
        allow
          ? { status: 'running', column: 'active', nextAction: 'Working', evidence: [`${reason}: ${action}`] }
          : { status: 'blocked', column: 'blocked', nextAction: 'Denied for this helper', evidence: [`${reason}: ${action}`] },
        `${reason}: ${action}`,
      );
      return Promise.resolve(allow ? 'allow' : 'deny');
    }
    const decision = newDecision(this.card(missionId, cardId) ?? { id: cardId, title: preset.name }, preset, call);
    const action = decision.requestedTool;
    const answer = new Promise<PermissionAnswer>((resolve) => this.waiters.set(decision.id, resolve));
    const now = nowText();
    this.update(missionId, cardId, (m) =>
      logged(
        {
          ...m,
          decisions: [...m.decisions.filter((d) => d.id !== decision.id), decision],
          cards: m.cards.map((c) =>
            c.id === cardId
              ? changeCard(
                  c,
                  {
                    status: 'waiting_on_approval',
                    column: 'blocked',
                    nextAction: `Waiting for approval: ${action}`,
                    evidence: [`Needs approval: ${action}`],
                  },
                  now,
                )
              : c,
          ),
        },
        `${preset.name} needs approval: ${action}`,
      ),
    );
    return answer;
  }

  /**
   * Answers pending decisions: the named ones, else all of `presetId`, else all of the mission.
   * `remember` keeps the answer for later requests of the same helper, or of every helper.
   */
  resolveDecisions(
    missionId: string,
    answer: ApprovalRule,
    scope: { decisionIds?: string[]; presetId?: string; remember?: boolean } = {},
  ): void {
    const mission = this.mission(missionId);
    if (!mission) return;
    const chosen = mission.decisions.filter(
      (d) =>
        d.status === 'pending' &&
        (scope.decisionIds ? scope.decisionIds.includes(d.id) : !scope.presetId || d.presetId === scope.presetId),
    );
    const verb = answer === 'approve' ? 'approved' : 'denied';
    const lines: string[] = [];
    if (chosen.length === 1) lines.push(`${chosen[0]!.presetName}: you ${verb}`);
    else if (chosen.length > 1) {
      lines.push(`You ${verb} ${counted(chosen.length, 'pending request', 'pending requests')}`);
    }
    let next = answerDecisions(mission, new Set(chosen.map((d) => d.id)), answer, nowText());
    if (scope.remember && !scope.decisionIds) {
      if (scope.presetId) {
        const name = this.presetById(scope.presetId)?.name ?? chosen[0]?.presetName ?? scope.presetId;
        next = { ...next, helperApprovalRules: { ...next.helperApprovalRules, [scope.presetId]: answer } };
        lines.push(`${name}: ${verb} current and future requests`);
      } else {
        next = { ...next, allHelperApprovalRule: answer };
        lines.push(`${answer === 'approve' ? 'Approved' : 'Denied'} current and future helper requests`);
      }
    }
    for (const line of lines) next = logged(next, line);
    this.put(next, chosen[0]?.cardId ?? null);
    for (const decision of chosen) this.answerWaiter(decision.id, answer === 'approve' ? 'allow' : 'deny');
  }

  setApprovalMode(missionId: string, mode: ApprovalMode): void {
    const mission = this.mission(missionId);
    if (!mission || mission.approvalMode === mode) return;
    let next: Mission = { ...mission, approvalMode: mode };
    const safe =
      mode === 'auto_approve'
        ? mission.decisions.filter((d) => d.status === 'pending' && !isRiskyTool(d.requestedToolName))
        : [];
    if (mode === 'auto_approve') {
      next = answerDecisions(next, new Set(safe.map((d) => d.id)), 'approve', nowText());
      next = logged(next, `Auto-approve is on: approved ${safe.length} safe pending request(s)`);
      next = logged(next, 'Auto-approve is on: safe actions run automatically, risky ones still ask');
    } else {
      next = logged(next, 'Auto-approve is off: every request will ask again');
    }
    this.put(next, safe[0]?.cardId ?? null);
    for (const decision of safe) this.answerWaiter(decision.id, 'allow');
  }

  /** Denies what a card's helper still waits for, once its turn has ended. */
  rejectPendingOf(missionId: string, cardId: string): void {
    this.rejectPending(missionId, (decision) => decision.cardId === cardId);
  }

  private rejectPending(missionId: string, which: (decision: Decision) => boolean): void {
    const mission = this.mission(missionId);
    if (!mission) return;
    const ids = mission.decisions.filter((d) => d.status === 'pending' && which(d)).map((d) => d.id);
    if (ids.length === 0) return;
    const resolvedAt = nowText();
    this.put(
      {
        ...mission,
        decisions: mission.decisions.map((d) =>
          ids.includes(d.id) ? { ...d, status: 'rejected' as const, resolvedAt } : d,
        ),
      },
      null,
    );
    for (const id of ids) this.answerWaiter(id, 'deny');
  }

  private answerWaiter(decisionId: string, answer: PermissionAnswer): void {
    const waiter = this.waiters.get(decisionId);
    this.waiters.delete(decisionId);
    waiter?.(answer);
  }

  private setObjective(missionId: string, objective: string): Mission {
    this.update(missionId, null, (m) => ({ ...m, objective, draft: { ...m.draft, objective } }));
    return this.mission(missionId)!;
  }

  private addMission(
    conversationId: string,
    objective: string,
    status: Mission['status'],
    log: string,
  ): Mission {
    const now = nowText();
    const text = objective || DEFAULT_OBJECTIVE;
    const mission: Mission = {
      id: randomId('mission-', 10),
      sourceConversationId: conversationId,
      objective: text,
      draft: defaultDraft(text, BUILT_IN_PRESETS.map((preset) => preset.id)),
      status,
      approvalMode: 'ask',
      allHelperApprovalRule: null,
      helperApprovalRules: {},
      cards: [],
      decisions: [],
      activeCardId: null,
      selectedPresetId: null,
      runLog: [log],
      createdAt: now,
      updatedAt: now,
    };
    this.state = {
      runs: [mission, ...this.state.runs],
      activeByConversation: { ...this.state.activeByConversation, [conversationId]: mission.id },
    };
    this.changed();
    return mission;
  }

  private newCard(
    mission: Mission,
    fields: Pick<
      TaskCard,
      | 'title'
      | 'ownerPresetId'
      | 'ownerName'
      | 'column'
      | 'status'
      | 'description'
      | 'dependencies'
      | 'evidence'
      | 'nextAction'
      | 'startedAt'
    >,
  ): TaskCard {
    return {
      id: randomId('task-', 8),
      missionId: mission.id,
      risk: 'medium',
      updatedLabel: 'just now',
      sourceConversationId: mission.sourceConversationId,
      completedAt: null,
      childConversationId: null,
      tokens: { input: 0, output: 0 },
      ...fields,
    };
  }

  private update(missionId: string, touchedCardId: string | null, change: (mission: Mission) => Mission): void {
    const mission = this.mission(missionId);
    if (mission) this.put(change(mission), touchedCardId);
  }

  private put(mission: Mission, touchedCardId: string | null): void {
    const settled = settleMission(mission, touchedCardId, nowText());
    this.state = {
      ...this.state,
      runs: this.state.runs.map((m) => (m.id === settled.id ? settled : m)),
    };
    this.changed();
  }

  private changed(save = true): void {
    this.version += 1;
    this.cached = null;
    for (const listener of [...this.listeners]) listener({ save });
  }
}
