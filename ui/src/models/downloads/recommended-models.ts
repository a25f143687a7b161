// The built-in models offered per local runtime; the recommended entry (else the first) is the
// runtime's default.
import type { LocalRuntime } from './download-commands';

export interface RecommendedModel {
  id: string;
  label: string;
  size: string;
  detail: string;
  summary?: string;
  recommended?: boolean;
}

const OLLAMA: RecommendedModel[] = [
  { id: 'qwen3.5:latest', label: 'Qwen 3.5', size: '6.6 GB', detail: 'Balanced', summary: 'A capable first choice that keeps downloads manageable.' },
  { id: 'gemma4:latest', label: 'Gemma 4', size: '9.6 GB', detail: 'Recommended', summary: 'A strong everyday model for tools and reasoning.', recommended: true },
  { id: 'llama3.2:latest', label: 'Llama 3.2', size: '2.0 GB', detail: 'Light', summary: 'Small and quick for trying Tarn without a large download.' },
  { id: 'granite4:latest', label: 'Granite 4', size: '2.1 GB', detail: 'Light', summary: 'Compact model with good instruction following.' },
  { id: 'cogito:latest', label: 'Cogito', size: '4.9 GB', detail: 'Balanced', summary: 'Good for reasoning without a big footprint.' },
  { id: 'devstral-small-2:latest', label: 'Devstral Small 2', size: '15 GB', detail: 'Code', summary: 'Larger model tuned for software work.' },
  { id: 'glm-4.7-flash:latest', label: 'GLM 4.7 Flash', size: '19 GB', detail: 'Large', summary: 'A larger option for stronger reasoning on capable machines.' },
];

const MLX: RecommendedModel[] = [
  { id: 'mlx-community/Qwen3.5-9B-MLX-4bit', label: 'Qwen 3.5', size: '5.95 GB', detail: 'Balanced' },
  { id: 'mlx-community/gemma-4-e2b-it-4bit', label: 'Gemma 4', size: '3.6 GB', detail: 'Recommended', recommended: true },
  { id: 'mlx-community/gpt-oss-20b-MXFP4-Q8', label: 'GPT OSS 20B', size: '12.1 GB', detail: 'Large' },
  { id: 'mlx-community/Qwen3.6-27B-4bit', label: 'Qwen 3.6 27B', size: '16.1 GB', detail: 'Large' },
  { id: 'mlx-community/Qwen3.6-35B-A3B-4bit', label: 'Qwen 3.6 35B A3B', size: '20.4 GB', detail: 'Large' },
  { id: 'mlx-community/Mistral-Nemo-Instruct-2407-4bit', label: 'Mistral Nemo Instruct', size: '6.9 GB', detail: 'Balanced' },
  { id: 'mlx-community/GLM-4-32B-0414-8bit', label: 'GLM-4', size: '36.6 GB', detail: 'Large' },
  { id: 'mlx-community/Codestral-22B-v0.1-4bit', label: 'Codestral', size: '13 GB', detail: 'Code' },
];

const LLAMACPP: RecommendedModel[] = [
  { id: 'unsloth/Qwen3.5-9B-GGUF/Qwen3.5-9B-Q4_K_M.gguf', label: 'Qwen 3.5', size: '5.68 GB', detail: 'Balanced' },
  { id: 'unsloth/gemma-4-E2B-it-GGUF/gemma-4-E2B-it-Q4_K_M.gguf', label: 'Gemma 4', size: '3.15 GB', detail: 'Recommended', recommended: true },
  { id: 'bartowski/Llama-3.2-3B-Instruct-GGUF/Llama-3.2-3B-Instruct-Q4_K_M.gguf', label: 'Llama 3.2', size: '2.0 GB', detail: 'Light' },
  { id: 'unsloth/granite-4.0-h-tiny-GGUF/granite-4.0-h-tiny-Q4_K_M.gguf', label: 'Granite 4', size: '4.3 GB', detail: 'Long memory' },
  { id: 'unsloth/gpt-oss-20b-GGUF/gpt-oss-20b-Q4_K_M.gguf', label: 'GPT-OSS 20B', size: '11.6 GB', detail: 'Large' },
  { id: 'bartowski/Qwen_Qwen3.6-27B-GGUF/Qwen_Qwen3.6-27B-Q5_K_M.gguf', label: 'Qwen 3.6 27B', size: '20.5 GB', detail: 'Large' },
  { id: 'unsloth/Qwen3-Coder-30B-A3B-Instruct-GGUF/Qwen3-Coder-30B-A3B-Instruct-Q4_K_M.gguf', label: 'Qwen3 Coder', size: '18.6 GB', detail: 'Code' },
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
