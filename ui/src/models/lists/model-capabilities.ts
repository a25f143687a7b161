// What a model can do, judged by its custom model entry or else by its name.

import type { ProviderConfig } from '../providers/provider-types';

export type VisionSupport = 'supported' | 'unsupported' | 'unknown';

const VISION_CAPABILITY = /vision|image|multimodal|\bmm\b/i;
const NOT_VISION_NAME = /embedding|rerank|whisper|\btts\b|gpt-oss|deepseek-v4-flash-free/i;
const VISION_NAME = new RegExp(
  [
    'gpt-4o',
    'gpt-4\\.1',
    'gpt-4\\.5',
    'gpt-5',
    '\\bo3\\b',
    '\\bo4\\b',
    'claude-3',
    'claude-4',
    'claude-(?:opus|sonnet|haiku)-[34]',
    'gemini',
    'pixtral',
    'llava',
    'moondream',
    'minicpm.*v',
    'qwen.*(?:vl|vision)',
    'mllama',
    'llama.*vision',
    'gemma.*vision',
    '\\bvl\\b',
  ].join('|'),
  'i',
);

export function getVisionSupport(
  provider: Pick<ProviderConfig, 'customModels'> | null | undefined,
  model: string | null | undefined,
): VisionSupport {
  if (!provider || !model) return 'unknown';
  const custom = provider.customModels.find(
    (entry) => entry.modelId === model || entry.id === model || entry.displayName === model,
  );
  if (custom) {
    return custom.capabilities.some((capability) => VISION_CAPABILITY.test(capability))
      ? 'supported'
      : 'unsupported';
  }
  if (NOT_VISION_NAME.test(model)) return 'unsupported';
  if (VISION_NAME.test(model)) return 'supported';
  return 'unknown';
}

/** The capabilities a turn grants a model from its vision support. */
export function visionCapabilities(support: VisionSupport): string[] {
  return support === 'supported' ? ['image_input', 'computer_use_images'] : [];
}

const STRUCTURED_OUTPUT_CAPABILITY =
  /^(?:structured[-_ ]?output|json[-_ ]?schema|response[-_ ]?format)$/i;

/** Whether the model can be asked for schema-bound JSON. */
export function supportsStructuredOutput(
  provider: Pick<ProviderConfig, 'type' | 'customModels'>,
  model: string,
): boolean {
  if (provider.type !== 'openai' && provider.type !== 'openrouter' && provider.type !== 'mlx')
    return false;
  const id = model.trim().toLowerCase();
  const custom = provider.customModels.find((entry) => entry.modelId.trim().toLowerCase() === id);
  if (
    custom?.capabilities.some((capability) => STRUCTURED_OUTPUT_CAPABILITY.test(capability.trim()))
  )
    return true;
  return provider.type === 'openai';
}
