// The optional `pulse_briefing` pass: a model may reword the briefing and reorder its cards, and
// nothing else. An answer that adds keys, names unknown ids or has the wrong types is discarded.
import { collectModelText } from '../models/tasks/collect-text';
import { type ModelTaskDeps, type TaskModel, taskRequestStart } from '../models/tasks/task-deps';
import type { ProviderConfig } from '../models/providers/provider-types';
import { sortCards } from './briefing';
import type { DavirFacts } from './facts-types';
import type { PulseCard, PulseSnapshot } from './snapshot-types';
import { shorten } from './text';

export const PULSE_TASK = 'pulse_briefing';
const TIME_LIMIT_MS = 12_000;
const TAG = 'pulse_json';

export const FALLBACK_TEXTS = {
  timeout: 'Davir model took too long, so the local briefing was used.',
  failed: 'Davir model could not refresh the briefing.',
  unreadable: 'Davir could not read the model briefing.',
  noModel: 'No model is assigned or active.',
} as const;

const TOP_KEYS = ['headline', 'greeting', 'summary', 'cardUpdates', 'learningUpdates'];
const CARD_KEYS = ['id', 'title', 'body', 'detail', 'priority', 'actionLabel'];
const LEARNING_KEYS = ['id', 'title', 'detail'];

export interface CardUpdate {
  id: string;
  title?: string | null;
  body?: string | null;
  detail?: string | null;
  priority?: number | null;
  actionLabel?: string | null;
}

export interface Enhancement {
  headline?: string | null;
  greeting?: string | null;
  summary?: string | null;
  cardUpdates: CardUpdate[];
  learningUpdates: { id: string; title?: string | null; detail?: string | null }[];
}

const nullableText = { type: ['string', 'null'] };
const ENHANCEMENT_SCHEMA = {
  type: 'object',
  additionalProperties: false,
  required: TOP_KEYS,
  properties: {
    headline: nullableText,
    greeting: nullableText,
    summary: nullableText,
    cardUpdates: {
      type: 'array',
      items: {
        type: 'object',
        additionalProperties: false,
        required: CARD_KEYS,
        properties: {
          id: { type: 'string' },
          title: nullableText,
          body: nullableText,
          detail: nullableText,
          priority: { type: ['integer', 'null'], minimum: 1, maximum: 100 },
          actionLabel: nullableText,
        },
      },
    },
    learningUpdates: {
      type: 'array',
      items: {
        type: 'object',
        additionalProperties: false,
        required: LEARNING_KEYS,
        properties: { id: { type: 'string' }, title: nullableText, detail: nullableText },
      },
    },
  },
};

const STRUCTURED_CAPABILITY = /structured[-_ ]?outputs?|json[-_ ]?schema|response[-_ ]?format/i;

/** Whether the provider takes a strict JSON schema for this model. */
export function supportsStructuredOutput(provider: ProviderConfig, model: string): boolean {
  if (provider.type === 'openai') return true;
  if (provider.type !== 'openrouter' && provider.type !== 'mlx') return false;
  return provider.customModels.some(
    (entry) => entry.modelId === model && entry.capabilities.some((capability) => STRUCTURED_CAPABILITY.test(capability)),
  );
}

type Mode = 'structured' | 'tagged';

export function systemPrompt(mode: Mode): string {
  return [
    'You are the copy and ordering pass for Davir, a private Vesk Tarn assistant briefing.',
    'Davir is already generated from verified app facts before you see it. Refine wording; do not discover new work.',
    'Use only the supplied JSON facts and current briefing fields. Do not infer missing state, add cards, remove cards, merge cards, or invent actions, counts, dates, providers, ids, tools, files, or outcomes.',
    'Keep every id exactly as provided. Return updates only for existing ids. Omit item updates when the current wording is already clear.',
    'Only change priority when the supplied facts show the current order is materially misleading. Never change priority for tone, novelty, or variety.',
    'Write concise end-user copy: specific, calm, action-oriented, and plain. No markdown, hype, internal implementation terms, raw ids, stack traces, or provider jargon.',
    mode === 'structured'
      ? 'Return exactly one JSON object matching the supplied schema. No tags and no prose outside the JSON object.'
      : `Return exactly one JSON object wrapped in <${TAG}> and </${TAG}> tags. No prose outside the tags.`,
  ].join('\n');
}

const SHAPE =
  '{"headline": string|null, "greeting": string|null, "summary": string|null, "cardUpdates": [{"id": string, "title": string|null, "body": string|null, "detail": string|null, "priority": integer|null, "actionLabel": string|null}], "learningUpdates": [{"id": string, "title": string|null, "detail": string|null}]}';

function factsJson(snapshot: PulseSnapshot, facts: DavirFacts) {
  return {
    stats: snapshot.stats,
    cards: snapshot.cards.map((card) => ({
      id: card.id,
      kind: card.kind,
      priority: card.priority,
      title: card.title,
      body: card.body,
      detail: card.detail,
      reason: card.reason,
      actionLabel: card.actionLabel,
      ...(card.packageDraft
        ? {
            form: card.packageDraft.form,
            confidence: card.packageDraft.confidence,
            occurrenceCount: card.packageDraft.occurrenceCount,
            coverage: card.packageDraft.coverage,
            evidence: card.packageDraft.evidence.map((entry) => ({ title: entry.title, date: entry.date })),
          }
        : {}),
    })),
    recentConversations: facts.conversations.slice(0, 12).map((chat) => ({
      id: chat.id,
      title: chat.title,
      folder: chat.folderId,
      updated: chat.updatedAt,
      messageCount: chat.messageCount,
      latestSummary: shorten(chat.latestSummary, 240),
      latestMessage: shorten(chat.latestMessage, 160),
    })),
    pendingRefinements: facts.refinements.slice(0, 8),
    failedDispatches: facts.dispatches
      .filter((run) => run.status === 'failed')
      .slice(0, 8)
      .map((run) => ({ id: run.id, label: run.label, error: run.error ?? 'A recent scheduled run did not finish.' })),
    learning: snapshot.learning,
  };
}

export function userPrompt(snapshot: PulseSnapshot, facts: DavirFacts, mode: Mode): string {
  return [
    'Rewrite this Davir briefing as a narrow copy edit over verified app facts.',
    'The JSON under Current briefing and facts is the only source of truth.',
    '',
    'Rewrite contract:',
    '- Preserve every factual claim. Copy numbers, counts, dates, statuses, ids, and names exactly from the supplied facts or current briefing.',
    '- Do not add new cards, remove cards, merge cards, split cards, rename ids, or change actions.',
    '- Include a card update only when it materially improves clarity, specificity, or the next-step wording.',
    '- Use null for unchanged fields inside included updates. Use null for detail only when removing a vague or redundant detail.',
    '- Headlines and summaries must reflect visible cards and stats, not speculation about the user\'s intent.',
    '- Card titles should name the concrete thing needing attention. Card bodies should say why it matters or what changed.',
    '- Action labels must be short verb phrases that match the existing action. For reusable-work draft cards, actionLabel must remain Review draft.',
    '- Learning updates may rewrite title and detail only. Do not change learning status or confidence.',
    '- Priority may change only when facts show the current order is materially misleading; use an integer from 1 to 100.',
    '- Use user-facing language only. Avoid implementation details, raw errors, ids, provider names, stack traces, and scheduler internals unless already user-facing in the current briefing.',
    '',
    mode === 'tagged' ? `Required shape, inside <${TAG}></${TAG}> tags:` : 'Required shape:',
    SHAPE,
    '',
    'Current briefing and facts:',
    JSON.stringify(factsJson(snapshot, facts), null, 2),
  ].join('\n');
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const textOrNull = (value: unknown) => value === undefined || value === null || typeof value === 'string';
const onlyKeys = (value: Record<string, unknown>, keys: readonly string[]) => Object.keys(value).every((key) => keys.includes(key));

function validUpdates(value: unknown, keys: readonly string[], ids: ReadonlySet<string>, numeric: string[] = []): boolean {
  if (value === undefined) return true;
  if (!Array.isArray(value)) return false;
  const seen = new Set<string>();
  return value.every((entry) => {
    if (!isObject(entry) || !onlyKeys(entry, keys) || typeof entry.id !== 'string') return false;
    if (!ids.has(entry.id) || seen.has(entry.id)) return false;
    seen.add(entry.id);
    return keys.every((key) => {
      if (key === 'id') return true;
      if (numeric.includes(key)) {
        const number = entry[key];
        return number === undefined || number === null || (typeof number === 'number' && Number.isFinite(number));
      }
      return textOrNull(entry[key]);
    });
  });
}

/** The model's answer when it keeps to the contract; null otherwise. */
export function readEnhancement(answer: string, snapshot: PulseSnapshot): Enhancement | null {
  const tagged = new RegExp(`<${TAG}>([\\s\\S]*?)</${TAG}>`, 'i').exec(answer);
  const body = tagged ? tagged[1]! : answer;
  const start = body.indexOf('{');
  const end = body.lastIndexOf('}');
  if (start < 0 || end <= start) return null;
  let value: unknown;
  try {
    value = JSON.parse(body.slice(start, end + 1));
  } catch {
    return null;
  }
  if (!isObject(value) || !onlyKeys(value, TOP_KEYS)) return null;
  if (!['headline', 'greeting', 'summary'].every((key) => textOrNull(value[key]))) return null;
  const cardIds = new Set(snapshot.cards.map((card) => card.id));
  const learningIds = new Set(snapshot.learning.map((item) => item.id));
  if (!validUpdates(value.cardUpdates, CARD_KEYS, cardIds, ['priority'])) return null;
  if (!validUpdates(value.learningUpdates, LEARNING_KEYS, learningIds)) return null;
  return {
    ...(value as Omit<Enhancement, 'cardUpdates' | 'learningUpdates'>),
    cardUpdates: (value.cardUpdates ?? []) as CardUpdate[],
    learningUpdates: (value.learningUpdates ?? []) as Enhancement['learningUpdates'],
  };
}

const given = (value: string | null | undefined, limit: number) =>
  typeof value === 'string' && value.trim() ? shorten(value, limit) : undefined;

function mergeCard(card: PulseCard, update: CardUpdate | undefined): PulseCard {
  if (!update) return card;
  const next = { ...card };
  next.title = given(update.title, 82) ?? card.title;
  next.body = given(update.body, 170) ?? card.body;
  if (update.detail === null) next.detail = null;
  else next.detail = given(update.detail, 170) ?? card.detail;
  next.actionLabel = card.packageDraft ? 'Review draft' : (given(update.actionLabel, 28) ?? card.actionLabel);
  if (typeof update.priority === 'number') next.priority = Math.min(100, Math.max(1, Math.round(update.priority)));
  return next;
}

/** The briefing with the model's wording; facts, ids, actions and statuses stay as they were. */
export function mergeEnhancement(snapshot: PulseSnapshot, enhancement: Enhancement, model: TaskModel): PulseSnapshot {
  const cards = snapshot.cards.map((card) => mergeCard(card, enhancement.cardUpdates.find((entry) => entry.id === card.id)));
  const learning = snapshot.learning.map((item) => {
    const update = enhancement.learningUpdates.find((entry) => entry.id === item.id);
    return update
      ? { ...item, title: given(update.title, 80) ?? item.title, detail: given(update.detail, 180) ?? item.detail }
      : item;
  });
  return {
    ...snapshot,
    headline: given(enhancement.headline, 70) ?? snapshot.headline,
    greeting: given(enhancement.greeting, 40) ?? snapshot.greeting,
    summary: given(enhancement.summary, 180) ?? snapshot.summary,
    cards: sortCards(cards),
    learning,
    model: {
      used: true,
      providerName: model.providerConfig.name,
      model: model.model,
      assignmentSource: model.assignmentSource ?? null,
      fallbackReason: null,
    },
  };
}

class TimedOut extends Error {}

async function ask(
  snapshot: PulseSnapshot,
  facts: DavirFacts,
  model: TaskModel,
  deps: ModelTaskDeps,
  mode: Mode,
  signal: AbortSignal,
): Promise<string> {
  const tracker = deps.startModelRequest(taskRequestStart(PULSE_TASK, model));
  const collected = await collectModelText(
    deps.createAdapter(model.providerConfig),
    {
      model: model.model,
      systemPrompt: systemPrompt(mode),
      messages: [{ role: 'user', content: userPrompt(snapshot, facts, mode) }],
      ...(mode === 'structured'
        ? { responseFormat: { type: 'json_schema', name: 'pulse_enhancement', strict: true, schema: ENHANCEMENT_SCHEMA } }
        : {}),
      signal,
    },
    tracker,
  );
  if (collected.error) throw new Error(collected.error);
  return collected.text;
}

/** The briefing reworded by the model, or the deterministic one with the reason it was kept. */
export async function runModelPass(
  snapshot: PulseSnapshot,
  facts: DavirFacts,
  model: TaskModel | null,
  deps: ModelTaskDeps,
  timeLimitMs = TIME_LIMIT_MS,
): Promise<PulseSnapshot> {
  const fallback = (reason: string): PulseSnapshot => ({
    ...snapshot,
    model: {
      used: false,
      providerName: model?.providerConfig.name ?? null,
      model: model?.model ?? null,
      assignmentSource: model?.assignmentSource ?? null,
      fallbackReason: reason,
    },
  });
  if (!model) return fallback(FALLBACK_TEXTS.noModel);
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new TimedOut());
    }, timeLimitMs);
  });
  try {
    const attempt = async () => {
      if (supportsStructuredOutput(model.providerConfig, model.model)) {
        const structured = await ask(snapshot, facts, model, deps, 'structured', controller.signal).then(
          (answer) => readEnhancement(answer, snapshot),
          () => null,
        );
        if (structured) return structured;
      }
      return readEnhancement(await ask(snapshot, facts, model, deps, 'tagged', controller.signal), snapshot);
    };
    const enhancement = await Promise.race([attempt(), deadline]);
    return enhancement ? mergeEnhancement(snapshot, enhancement, model) : fallback(FALLBACK_TEXTS.unreadable);
  } catch (error) {
    return fallback(error instanceof TimedOut ? FALLBACK_TEXTS.timeout : FALLBACK_TEXTS.failed);
  } finally {
    clearTimeout(timer);
  }
}
