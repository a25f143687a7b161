// A cheap character-based token estimate, corrected by a factor learned from real counts.
import type { ContentBlock, ModelMessage, ModelToolDefinition } from '../../models/adapters/types';
import { modelContentText } from '../../tools';
import { toolResultImages } from './message-parts';

const PROSE_DIVISOR = 4;
const JSON_DIVISOR = 3;
const SYSTEM_PROMPT_OVERHEAD = 24;
const MESSAGE_OVERHEAD = 8;
const IMAGE_TOKENS = 1500;
const TOOL_USE_OVERHEAD = 12;
const TOOL_RESULT_OVERHEAD = 8;
const TOOL_DEFINITION_OVERHEAD = 24;

function textTokens(text: string, divisor: number): number {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  return Math.max(1, Math.ceil(trimmed.length / divisor));
}

function blockTokens(block: ContentBlock): number {
  switch (block.type) {
    case 'text':
      return textTokens(block.text, PROSE_DIVISOR);
    case 'image':
      return IMAGE_TOKENS;
    case 'tool_use':
      return textTokens(JSON.stringify(block.input ?? {}), JSON_DIVISOR) + TOOL_USE_OVERHEAD;
    case 'tool_result':
      return (
        textTokens(modelContentText(block.content), JSON_DIVISOR) +
        IMAGE_TOKENS * toolResultImages(block).length +
        TOOL_RESULT_OVERHEAD
      );
  }
}

/** The uncalibrated estimate of one message. */
export function rawMessageTokens(message: ModelMessage): number {
  const content =
    typeof message.content === 'string'
      ? textTokens(message.content, PROSE_DIVISOR)
      : message.content.reduce((sum, block) => sum + blockTokens(block), 0);
  return MESSAGE_OVERHEAD + content;
}

// A turn estimates its definitions several times, and the built-in ones are the same objects in
// every turn: each one's count is kept (a definition is not changed once made).
const definitionTokens = new WeakMap<ModelToolDefinition, number>();

function toolTokens(tool: ModelToolDefinition): number {
  let tokens = definitionTokens.get(tool);
  if (tokens === undefined) {
    tokens =
      textTokens(tool.name, JSON_DIVISOR) +
      textTokens(tool.description, JSON_DIVISOR) +
      textTokens(JSON.stringify(tool.input_schema ?? {}), JSON_DIVISOR) +
      TOOL_DEFINITION_OVERHEAD;
    definitionTokens.set(tool, tokens);
  }
  return tokens;
}

export function isValidFactor(factor: number | null | undefined): factor is number {
  return typeof factor === 'number' && Number.isFinite(factor) && factor > 0;
}

/** Applies the calibration factor to a raw count; the answer is a whole number of at least 1. */
export function calibrate(rawTokens: number, calibrationFactor?: number | null): number {
  const scaled = isValidFactor(calibrationFactor) ? rawTokens * calibrationFactor : rawTokens;
  return Math.max(1, Math.round(scaled));
}

/** The calibrated estimate of a piece of prose; 0 for blank text. */
export function estimateTextTokens(text: string, calibrationFactor?: number | null): number {
  const raw = textTokens(text, PROSE_DIVISOR);
  return raw === 0 ? 0 : calibrate(raw, calibrationFactor);
}

export interface PromptEstimateInput {
  systemPrompt?: string;
  messages: readonly ModelMessage[];
  tools?: readonly ModelToolDefinition[];
  calibrationFactor?: number | null;
}

export function estimatePromptTokens(input: PromptEstimateInput): number {
  let raw = 0;
  const systemPrompt = input.systemPrompt ?? '';
  if (systemPrompt.trim() !== '')
    raw += textTokens(systemPrompt, PROSE_DIVISOR) + SYSTEM_PROMPT_OVERHEAD;
  for (const message of input.messages) raw += rawMessageTokens(message);
  for (const tool of input.tools ?? []) raw += toolTokens(tool);
  return calibrate(raw, input.calibrationFactor);
}

const MIN_RATIO = 0.5;
const MAX_RATIO = 2;
const PREVIOUS_WEIGHT = 0.65;
const NEW_WEIGHT = 0.35;

/**
 * Learns the ratio of the provider's real input count to our estimate, smoothing it into the
 * previous factor. Missing or non-positive counts keep the previous factor.
 */
export function updateCalibrationFactor(
  previous: number | null | undefined,
  estimatedTokens: number | null | undefined,
  actualInputTokens: number | null | undefined,
): number | null | undefined {
  if (!(typeof estimatedTokens === 'number' && estimatedTokens > 0)) return previous;
  if (!(typeof actualInputTokens === 'number' && actualInputTokens > 0)) return previous;
  const ratio = Math.min(MAX_RATIO, Math.max(MIN_RATIO, actualInputTokens / estimatedTokens));
  if (!isValidFactor(previous)) return ratio;
  return Math.round((previous * PREVIOUS_WEIGHT + ratio * NEW_WEIGHT) * 1000) / 1000;
}
