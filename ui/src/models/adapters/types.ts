// The provider-neutral request and event shapes every adapter speaks. Messages have the shape of
// the Anthropic Messages API.

export interface TextBlock {
  type: 'text';
  text: string;
}

export interface ImageBlock {
  type: 'image';
  source: { type: 'base64'; media_type: string; data: string };
}

export interface ToolUseBlock {
  type: 'tool_use';
  id: string;
  name: string;
  input: Record<string, unknown>;
}

export interface ToolResultBlock {
  type: 'tool_result';
  tool_use_id: string;
  content: string | (TextBlock | ImageBlock)[];
  is_error?: boolean;
}

export type ContentBlock = TextBlock | ImageBlock | ToolUseBlock | ToolResultBlock;

export interface ModelMessage {
  role: 'user' | 'assistant';
  content: string | ContentBlock[];
}

export interface ModelToolDefinition {
  name: string;
  description: string;
  input_schema: Record<string, unknown>;
}

export interface ModelUsage {
  input_tokens: number;
  output_tokens: number;
  cache_read_input_tokens?: number;
  cache_creation_input_tokens?: number;
}

export type ProviderEvent =
  | { type: 'text_delta'; delta: string }
  | { type: 'reasoning_delta'; delta: string }
  | { type: 'tool_use_start'; id: string; name: string }
  | { type: 'tool_use_delta'; id: string; delta: string }
  | { type: 'tool_use_end'; id: string; input: Record<string, unknown> }
  | { type: 'message_complete'; finishReason?: string; usage?: ModelUsage }
  | { type: 'error'; message: string };

export interface ResponseFormat {
  type: 'json_schema';
  name: string;
  strict?: boolean;
  schema: Record<string, unknown>;
}

export interface ModelRequest {
  model: string;
  messages: ModelMessage[];
  systemPrompt?: string;
  tools?: ModelToolDefinition[];
  /** Read by the Anthropic adapter only. */
  maxOutputTokens?: number;
  /** Read by the Ollama adapter only. */
  contextWindowTokens?: number;
  /** Read by the OpenAI-compatible adapter only. */
  responseFormat?: ResponseFormat;
  signal?: AbortSignal;
  onEvent: (event: ProviderEvent) => void;
}

export interface ProviderAdapter {
  /** Resolves once the response has ended, successfully or after an `error` event. */
  stream(request: ModelRequest): Promise<void>;
  listModels(): Promise<string[]>;
}
