// Local model services found running on this machine, offered as ready-made providers.
import type { LocalAiStatus, LocalHardware } from '../../models/local-runtime/local-ai-status';
import type { ProviderType } from '../../models/providers/provider-types';

export interface LocalServiceSuggestion {
  name: string;
  type: ProviderType;
  baseUrl: string;
  models: string[];
  /** The best chat model, or null when the service has none. */
  defaultModel: string | null;
}

const NOT_CHAT_MARKS = [
  'embedding',
  'embed',
  'text-embedding',
  'nomic-embed',
  'rerank',
  'minilm',
  'bge-',
  'bge_',
  'e5-',
  'clip',
  'mmproj',
  'vision-tower',
];
const FAMILY_MARKS = [
  'qwen',
  'gemma',
  'llama',
  'mistral',
  'mixtral',
  'deepseek',
  'devstral',
  'codestral',
  'granite',
  'glm',
  'phi',
  'command',
  'cogito',
];
const CHAT_SEGMENT = /(?:^|[-_:./])(chat|instruct|assistant|it)(?=$|[-_:./])/;

export function isChatModel(name: string): boolean {
  const lower = name.toLowerCase();
  return !NOT_CHAT_MARKS.some((mark) => lower.includes(mark));
}

export function chatModelScore(name: string): number {
  const lower = name.toLowerCase();
  let score = 0;
  if (FAMILY_MARKS.some((mark) => lower.includes(mark))) score += 6;
  if (lower.includes('gpt-oss')) score += 6;
  if (CHAT_SEGMENT.test(lower)) score += 4;
  if (lower.includes('coder') || lower.includes('code')) score += 2;
  if (lower.includes('latest')) score += 1;
  return score;
}

/** The best-scored chat model; ties go by name. */
export function defaultChatModel(models: readonly string[]): string | null {
  const ranked = models
    .filter(isChatModel)
    .sort((a, b) => chatModelScore(b) - chatModelScore(a) || a.localeCompare(b));
  return ranked[0] ?? null;
}

function providerTypeOf(reported: string): ProviderType | null {
  return reported === 'ollama' || reported === 'mlx' || reported === 'openai' ? reported : null;
}

export function localServiceSuggestions(
  status: LocalAiStatus | undefined,
): LocalServiceSuggestion[] {
  const suggestions: LocalServiceSuggestion[] = [];
  for (const service of status?.services ?? []) {
    const type = providerTypeOf(service.provider_type);
    if (!service.running || !type || !service.endpoint) continue;
    const models = [...(service.models ?? [])].sort((a, b) => a.localeCompare(b));
    suggestions.push({
      name: service.name,
      type,
      baseUrl: service.endpoint,
      models,
      defaultModel: defaultChatModel(models),
    });
  }
  return suggestions;
}

/** "AMD Ryzen 7 · 32 GB memory · Linux"; parts that are not known are left out. */
export function describeMachine(
  hardware: LocalHardware | undefined,
  system: string | undefined,
): string {
  const cores = hardware?.cpu_cores;
  const cpu = hardware?.cpu_name?.trim() || (cores ? `${cores}-core CPU` : '');
  const memory = hardware?.memory_gb ? `${Math.round(hardware.memory_gb)} GB memory` : '';
  return [cpu, memory, system ?? ''].filter((part) => part !== '').join(' · ');
}
