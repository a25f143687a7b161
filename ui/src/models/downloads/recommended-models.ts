// The built-in models offered per local runtime; the recommended entry (else the first) is the
// runtime's default.
import type { LocalRuntime } from './download-commands';

export interface RecommendedModel {
  id: string;
  label: string;
  size: string;
  detail: string;
  summary?: string;
  /** 1 (light) to 4 (strongest). */
  strength?: number;
  /** 1 (slow) to 3 (fast). */
  speed?: number;
  sizeGb?: number;
  tags?: string[];
  recommended?: boolean;
}

const OLLAMA: RecommendedModel[] = [
  { id: 'qwen3.5:latest', label: 'Qwen 3.5', size: '6.6 GB', detail: 'Balanced', summary: 'A capable first choice that keeps downloads manageable.', strength: 2, speed: 2, sizeGb: 6.6, tags: ['Balanced', 'Coding'] },
  { id: 'gemma4:latest', label: 'Gemma 4', size: '9.6 GB', detail: 'Recommended', summary: 'A strong everyday model for tools and reasoning.', recommended: true, strength: 3, speed: 2, sizeGb: 9.6, tags: ['Tools', 'Reasoning'] },
  { id: 'llama3.2:latest', label: 'Llama 3.2', size: '2.0 GB', detail: 'Light', summary: 'Small and quick for trying Tarn without a large download.', strength: 1, speed: 3, sizeGb: 2, tags: ['Fast'] },
  { id: 'granite4:latest', label: 'Granite 4', size: '2.1 GB', detail: 'Light', summary: 'Compact model with good instruction following.', strength: 1, speed: 3, sizeGb: 2.1, tags: ['Fast'] },
  { id: 'cogito:latest', label: 'Cogito', size: '4.9 GB', detail: 'Balanced', summary: 'Good for reasoning without a big footprint.', strength: 2, speed: 2, sizeGb: 4.9, tags: ['Reasoning'] },
  { id: 'devstral-small-2:latest', label: 'Devstral Small 2', size: '15 GB', detail: 'Code', summary: 'Larger model tuned for software work.', strength: 4, speed: 1, sizeGb: 15, tags: ['Coding'] },
  { id: 'glm-4.7-flash:latest', label: 'GLM 4.7 Flash', size: '19 GB', detail: 'Large', summary: 'A larger option for stronger reasoning on capable machines.', strength: 4, speed: 1, sizeGb: 19, tags: ['Reasoning'] },
];

const MLX: RecommendedModel[] = [
  { id: 'mlx-community/Qwen3.5-9B-MLX-4bit', label: 'Qwen 3.5', size: '5.95 GB', detail: 'Balanced', strength: 2, speed: 2, sizeGb: 5.95 },
  { id: 'mlx-community/gemma-4-e2b-it-4bit', label: 'Gemma 4', size: '3.6 GB', detail: 'Recommended', recommended: true, strength: 3, speed: 2, sizeGb: 3.6 },
  { id: 'mlx-community/gpt-oss-20b-MXFP4-Q8', label: 'GPT OSS 20B', size: '12.1 GB', detail: 'Large', strength: 4, speed: 1, sizeGb: 12.1 },
  { id: 'mlx-community/Qwen3.6-27B-4bit', label: 'Qwen 3.6 27B', size: '16.1 GB', detail: 'Large', strength: 4, speed: 1, sizeGb: 16.1 },
  { id: 'mlx-community/Qwen3.6-35B-A3B-4bit', label: 'Qwen 3.6 35B A3B', size: '20.4 GB', detail: 'Large', strength: 4, speed: 1, sizeGb: 20.4 },
  { id: 'mlx-community/Mistral-Nemo-Instruct-2407-4bit', label: 'Mistral Nemo Instruct', size: '6.9 GB', detail: 'Balanced', strength: 2, speed: 2, sizeGb: 6.9 },
  { id: 'mlx-community/GLM-4-32B-0414-8bit', label: 'GLM-4', size: '36.6 GB', detail: 'Large', strength: 4, speed: 1, sizeGb: 36.6 },
  { id: 'mlx-community/Codestral-22B-v0.1-4bit', label: 'Codestral', size: '13 GB', detail: 'Code', strength: 4, speed: 1, sizeGb: 13 },
];

const LLAMACPP: RecommendedModel[] = [
  { id: 'unsloth/Qwen3.5-9B-GGUF/Qwen3.5-9B-Q4_K_M.gguf', label: 'Qwen 3.5', size: '5.68 GB', detail: 'Balanced', strength: 2, speed: 2, sizeGb: 5.68 },
  { id: 'unsloth/gemma-4-E2B-it-GGUF/gemma-4-E2B-it-Q4_K_M.gguf', label: 'Gemma 4', size: '3.15 GB', detail: 'Recommended', recommended: true, strength: 3, speed: 2, sizeGb: 3.15 },
  { id: 'bartowski/Llama-3.2-3B-Instruct-GGUF/Llama-3.2-3B-Instruct-Q4_K_M.gguf', label: 'Llama 3.2', size: '2.0 GB', detail: 'Light', strength: 1, speed: 3, sizeGb: 2 },
  { id: 'unsloth/granite-4.0-h-tiny-GGUF/granite-4.0-h-tiny-Q4_K_M.gguf', label: 'Granite 4', size: '4.3 GB', detail: 'Long memory', strength: 2, speed: 2, sizeGb: 4.3 },
  { id: 'unsloth/gpt-oss-20b-GGUF/gpt-oss-20b-Q4_K_M.gguf', label: 'GPT-OSS 20B', size: '11.6 GB', detail: 'Large', strength: 4, speed: 1, sizeGb: 11.6 },
  { id: 'bartowski/Qwen_Qwen3.6-27B-GGUF/Qwen_Qwen3.6-27B-Q5_K_M.gguf', label: 'Qwen 3.6 27B', size: '20.5 GB', detail: 'Large', strength: 4, speed: 1, sizeGb: 20.5 },
  { id: 'unsloth/Qwen3-Coder-30B-A3B-Instruct-GGUF/Qwen3-Coder-30B-A3B-Instruct-Q4_K_M.gguf', label: 'Qwen3 Coder', size: '18.6 GB', detail: 'Code', strength: 4, speed: 1, sizeGb: 18.6 },
];

const BY_RUNTIME: Record<LocalRuntime, RecommendedModel[]> = {
  ollama: OLLAMA,
  mlx: MLX,
  llamacpp: LLAMACPP,
};

export function recommendedModels(runtime: LocalRuntime): RecommendedModel[] {
  return BY_RUNTIME[runtime];
}

export function defaultModel(runtime: LocalRuntime): RecommendedModel {
  const models = BY_RUNTIME[runtime];
  return models.find((model) => model.recommended) ?? (models[0] as RecommendedModel);
}

/** The guided levels: 1 to the strongest entry's strength, at least 4. */
export function guidedLevels(models: readonly RecommendedModel[]): number {
  return Math.max(4, ...models.map((model) => model.strength ?? 2));
}

export function levelLabel(level: number, top: number): string {
  if (level === top) return 'Max';
  return ['', 'Light', 'Fast', 'Balanced'][level] ?? 'Strong';
}

function guidedScore(model: RecommendedModel, level: number): number {
  const strength = model.strength ?? 2;
  const size = model.sizeGb ?? 8;
  const speed = model.speed ?? 2;
  return (
    20 -
    8 * Math.abs(strength - level) +
    (level >= 3 ? Math.min(size, 24) / 4 : 6 - Math.min(6, size / 3)) +
    (level <= 2 ? speed : speed / 2) +
    (model.recommended && level === 3 ? 2 : 0) +
    ((model.tags ?? []).includes('Best') && level >= 4 ? 4 : 0)
  );
}

/** The model the guided choice picks at a level; ties go larger from level 3, smaller below. */
export function guidedModel(models: readonly RecommendedModel[], level: number): RecommendedModel {
  const bySize = (model: RecommendedModel) => (model.sizeGb ?? 8) * (level >= 3 ? 1 : -1);
  return [...models].sort(
    (a, b) => guidedScore(b, level) - guidedScore(a, level) || bySize(b) - bySize(a),
  )[0] as RecommendedModel;
}
