// Knowledge (chat context) providers: the automatic ones and those chosen for a send run in list
// order under one shared time budget; a provider that fails or runs out of time is left out.
import type { KnowledgeRequest, KnowledgeResult } from '../../agent';
import type { ContextProvider } from './collect';
import { DeadlinePassed, withinDeadline } from './deadline';
import { type ContributionInvoker, errorText, type FailureRecorder, isRecord, nonBlank } from './invoke';

/** What all providers of one send may take together. */
export const CONTEXT_PROVIDER_BUDGET_MS = 8_000;
export const KNOWLEDGE_TIMED_OUT = 'Knowledge source timed out.';
const MAX_CITATIONS = 20;
const CUT_MARGIN = 80;

export interface ProviderRun {
  /** The scopes chosen for each provider, by provider id. */
  selectedScopes?: Readonly<Record<string, readonly string[]>>;
  scopeGrant?: 'once' | 'chat' | 'agent';
}

/** `content` within `limit` characters: cut 80 characters before it and marked as shortened. */
export function cutProviderContent(content: string, limit: number): string {
  if (content.length <= limit) return content;
  return `${content.slice(0, Math.max(0, limit - CUT_MARGIN))}\n\n[Context shortened.]`;
}

/** A provider's answer as a result; null when it gave nothing. */
export function readProviderAnswer(answer: unknown, provider: ContextProvider, maxCharacters: number): KnowledgeResult | null {
  const raw = typeof answer === 'string' ? { content: answer } : isRecord(answer) ? answer : null;
  if (!raw) return null;
  const content = nonBlank(raw.content) ?? nonBlank(raw.context) ?? nonBlank(raw.text);
  if (!content) return null;
  const citations = Array.isArray(raw.citations) ? raw.citations : Array.isArray(raw.sources) ? raw.sources : [];
  const instructions = nonBlank(raw.instructions);
  return {
    title: nonBlank(raw.title) ?? provider.title ?? provider.label ?? provider.extensionName,
    content: cutProviderContent(content, maxCharacters),
    ...(instructions ? { instructions } : {}),
    ...(citations.length > 0 ? { citations: citations.slice(0, MAX_CITATIONS) } : {}),
  };
}

export async function runContextProviders(
  providers: readonly ContextProvider[],
  request: KnowledgeRequest,
  invoke: ContributionInvoker,
  recordFailure: FailureRecorder,
  run: ProviderRun = {},
  budgetMs = CONTEXT_PROVIDER_BUDGET_MS,
  now: () => number = Date.now,
): Promise<KnowledgeResult[]> {
  const ends = now() + budgetMs;
  const results: KnowledgeResult[] = [];
  for (const provider of providers) {
    const scopes = run.selectedScopes?.[provider.id] ?? [];
    if (provider.scopeSelection?.required && scopes.length === 0) continue;
    const payload = {
      ...request,
      ...(scopes.length > 0 ? { selectedScopes: [...scopes] } : {}),
      ...(run.scopeGrant ? { scopeGrant: run.scopeGrant } : {}),
    };
    try {
      const left = ends - now();
      if (left <= 0) throw new DeadlinePassed(KNOWLEDGE_TIMED_OUT);
      const answer = await withinDeadline(invoke(provider.extensionId, provider.command, [payload]), left);
      const result = readProviderAnswer(answer, provider, request.maxCharacters);
      if (result) results.push(result);
    } catch (error) {
      recordFailure(provider.extensionId, 'Extension chat context provider failed.', {
        command: provider.command,
        contribution: provider.contributionId,
        error: error instanceof DeadlinePassed ? KNOWLEDGE_TIMED_OUT : errorText(error),
      });
    }
  }
  return results;
}

/** The scopes each provider offers, under the same kind of budget; failures leave a provider out. */
export async function listProviderScopes(
  providers: readonly ContextProvider[],
  request: unknown,
  invoke: ContributionInvoker,
  recordFailure: FailureRecorder,
  budgetMs = CONTEXT_PROVIDER_BUDGET_MS,
  now: () => number = Date.now,
): Promise<Record<string, unknown[]>> {
  const ends = now() + budgetMs;
  const scopes: Record<string, unknown[]> = {};
  for (const provider of providers) {
    if (!provider.scopesCommand) continue;
    try {
      const left = ends - now();
      if (left <= 0) throw new DeadlinePassed(KNOWLEDGE_TIMED_OUT);
      const answer = await withinDeadline(invoke(provider.extensionId, provider.scopesCommand, [request]), left);
      const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.scopes) ? answer.scopes : [];
      scopes[provider.id] = list;
    } catch (error) {
      recordFailure(provider.extensionId, 'Extension knowledge scope listing failed.', {
        command: provider.scopesCommand,
        contribution: provider.contributionId,
        error: error instanceof DeadlinePassed ? KNOWLEDGE_TIMED_OUT : errorText(error),
      });
    }
  }
  return scopes;
}
