// A system prompt supplied in place of the built-in one, e.g. by an extension.
import type { KnowledgeSource } from './inputs';
import { knowledgeSourcesSection } from './context-sections';

/** The trimmed override followed by the knowledge-source section, or the override unchanged. */
export function applySystemPromptOverride(
  override: string,
  sources: readonly KnowledgeSource[] | undefined,
): string {
  const section = knowledgeSourcesSection(sources);
  if (section.length === 0) return override;
  return `${override.trim()}\n${section.join('\n')}`;
}
