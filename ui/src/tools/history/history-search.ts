// The `history_search` tool: the backend's chat-history search over the query and a few shorter
// variants of it, merged into one list.
import {
  type ChatHistoryHit,
  type ChatHistorySearchRequest,
  searchChatHistory,
} from '../../data/chat-history';
import { HISTORY_QUERY_SHORTENED, historyQueryShortened } from '../../data/history-query';
import { errorMessage } from '../../lib/backend';
import type { BuiltinToolRegistration } from '../tool-registry';
import { TOOL } from '../tool-table';
import type { ToolCall, ToolCallResult } from '../types';
import { field, isoTime, readInput, wholeNumber } from './tool-input';

const DEFAULT_LIMIT = 8;
const MAX_LIMIT = 50;
const MAX_VARIANTS = 4;
const MAX_EXTRA_VARIANT_BONUS = 6;

const STOP_WORDS = new Set(
  ('a about an and are around as at be but by can could did do does for from give how i in is ' +
    'it me my need of on or our please previous previously prior past remember search summarize ' +
    'summary talk talked tell that the there these this to use was we were what when where which ' +
    'who why with you your').split(' '),
);

export interface HistorySearchInput {
  query: string;
  limit: number;
  expand: boolean;
  /** The filters every variant is searched with. */
  filters: Omit<ChatHistorySearchRequest, 'query' | 'limit'>;
}

/** The tool input as a search, or the error text for the model. */
export function readHistorySearchInput(input: unknown): HistorySearchInput | string {
  const object = readInput(input);
  if (!object) return 'History search requires a search request.';
  const query = field(object, 'query');
  if (typeof query !== 'string' || query.trim() === '')
    return 'History search requires a query.';
  const filters: HistorySearchInput['filters'] = {};
  const chatId = field(object, 'chat_id', 'chatId');
  if (typeof chatId === 'string' && chatId.trim() !== '') filters.conversationId = chatId.trim();
  const roleInput = field(object, 'roles') ?? field(object, 'role');
  const roles = [...new Set([roleInput].flat().filter((role) => role === 'user' || role === 'assistant'))];
  if (roles.length > 0) filters.roles = roles as string[];
  const source = field(object, 'source');
  if (source === 'messages') filters.sourceKinds = ['message'];
  if (source === 'summaries') filters.sourceKinds = ['summary'];
  const after = field(object, 'created_after', 'createdAfter');
  if (typeof after === 'string') filters.createdAfter = after;
  const before = field(object, 'created_before', 'createdBefore');
  if (typeof before === 'string') filters.createdBefore = before;
  const expand = field(object, 'expand_query', 'expandQuery');
  return {
    query: query.trim(),
    limit: wholeNumber(field(object, 'limit'), DEFAULT_LIMIT, 1, MAX_LIMIT),
    expand: expand !== false,
    filters,
  };
}

/** The query's words: letters, digits and "*", lower-cased. */
function words(text: string): string[] {
  return text
    .toLowerCase()
    .split(/[^\p{L}\p{N}*]+/u)
    .filter((word) => word !== '');
}

/**
 * The query itself and, with expansion, its content words: all of them, then (more than three)
 * the last and the first three, or (exactly three) the first and the last two. At most four,
 * none twice by their words.
 */
export function queryVariants(query: string, expand: boolean): string[] {
  const candidates = [query];
  if (expand) {
    const content = words(query).filter(
      (word) => !STOP_WORDS.has(word) && !/^[a-z0-9]$/.test(word),
    );
    if (content.length > 0) candidates.push(content.join(' '));
    if (content.length > 3) {
      candidates.push(content.slice(-3).join(' '), content.slice(0, 3).join(' '));
    } else if (content.length === 3) {
      candidates.push(content.slice(0, 2).join(' '), content.slice(1).join(' '));
    }
  }
  const seen = new Set<string>();
  return candidates
    .filter((variant) => {
      const key = words(variant).join(' ');
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    })
    .slice(0, MAX_VARIANTS);
}

export interface MergedHit {
  hit: ChatHistoryHit;
  score: number;
  /** Indexes of the variants that found the message, in order. */
  variants: number[];
}

const variantScore = (hit: ChatHistoryHit, index: number) =>
  index === 0 ? hit.score + 10 : hit.score - 2 * index;

const newerFirst = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);

/** One entry per message, best first, cut to `limit`. */
export function mergeVariantHits(perVariant: ChatHistoryHit[][], limit: number): MergedHit[] {
  const best = new Map<string, { hit: ChatHistoryHit; score: number; index: number; found: number[] }>();
  perVariant.forEach((hits, index) => {
    for (const hit of hits) {
      const score = variantScore(hit, index);
      const kept = best.get(hit.messageId);
      if (!kept) {
        best.set(hit.messageId, { hit, score, index, found: [index] });
        continue;
      }
      if (!kept.found.includes(index)) kept.found.push(index);
      if (score > kept.score) Object.assign(kept, { hit, score, index });
    }
  });
  return [...best.values()]
    .map((entry) => ({
      entry,
      merged: entry.score + Math.min(MAX_EXTRA_VARIANT_BONUS, 2 * (entry.found.length - 1)),
    }))
    .sort(
      (a, b) =>
        b.merged - a.merged ||
        b.entry.hit.score - a.entry.hit.score ||
        a.entry.hit.rank - b.entry.hit.rank ||
        newerFirst(a.entry.hit.conversationUpdatedAt, b.entry.hit.conversationUpdatedAt) ||
        newerFirst(a.entry.hit.messageCreatedAt, b.entry.hit.messageCreatedAt) ||
        a.entry.index - b.entry.index,
    )
    .slice(0, limit)
    .map(({ entry, merged }) => ({ hit: entry.hit, score: merged, variants: entry.found }));
}

const quoted = (text: string) => `"${text}"`;

/** The text the model reads. */
export function formatHistorySearch(query: string, variants: string[], merged: MergedHit[]): string {
  const shortened = historyQueryShortened(query) ? [HISTORY_QUERY_SHORTENED] : [];
  if (merged.length === 0) return [`No chat history results for ${quoted(query)}.`, ...shortened].join('\n');
  const plural = merged.length === 1 ? '' : 's';
  const lines = [`Found ${merged.length} chat history result${plural} for ${quoted(query)}:`, ...shortened];
  if (variants.length > 1) lines.push(`Searched queries: ${variants.map(quoted).join(', ')}`);
  merged.forEach(({ hit, score, variants: found }, index) => {
    const source = hit.sourceKind === 'summary' ? 'summary' : `${hit.role} message`;
    const reasons = hit.matchReasons.length > 0 ? hit.matchReasons.join(', ') : hit.matchKind;
    lines.push(
      '',
      `${index + 1}. ${hit.conversationTitle}`,
      `   source: ${source}`,
      `   score: ${Math.round(score)} (${reasons})`,
      `   matched_query: ${found.map((i) => quoted(variants[i] ?? '')).join(', ')}`,
      `   updated: ${isoTime(hit.conversationUpdatedAt)}`,
      `   message_created: ${isoTime(hit.messageCreatedAt)}`,
      `   snippet: ${hit.snippet}`,
      `   chat_id: ${hit.conversationId}`,
      `   message_id: ${hit.messageId}`,
    );
  });
  lines.push(
    '',
    'Before answering from these snippets, use history_fetch with a chat_id and message_id from the best result to read surrounding context.',
  );
  return lines.join('\n');
}

export type HistorySearcher = (request: ChatHistorySearchRequest) => Promise<ChatHistoryHit[]>;

export async function runHistorySearch(
  call: ToolCall,
  search: HistorySearcher = searchChatHistory,
): Promise<ToolCallResult> {
  const input = readHistorySearchInput(call.input);
  if (typeof input === 'string') return { toolCallId: call.id, content: input, isError: true };
  const variants = queryVariants(input.query, input.expand);
  try {
    const perVariant = await Promise.all(
      variants.map((query) => search({ ...input.filters, query, limit: input.limit })),
    );
    const merged = mergeVariantHits(perVariant, input.limit);
    return {
      toolCallId: call.id,
      content: formatHistorySearch(input.query, variants, merged),
      isError: false,
      metadata: {
        historySearch: {
          query: input.query,
          searchedQueries: variants,
          resultCount: merged.length,
          topResults: merged.slice(0, 5).map(({ hit }) => ({
            chatId: hit.conversationId,
            messageId: hit.messageId,
            title: hit.conversationTitle,
          })),
        },
      },
    };
  } catch (error) {
    return {
      toolCallId: call.id,
      content: `History search failed: ${errorMessage(error)}`,
      isError: true,
    };
  }
}

export function historySearchTool(search?: HistorySearcher): BuiltinToolRegistration {
  return {
    name: TOOL.history_search,
    backendCommands: ['chat_history_search'],
    execute: (call) => runHistorySearch(call, search),
  };
}
