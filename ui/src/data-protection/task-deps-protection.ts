// Data Protection of the one-shot model tasks that read what the user wrote (Davir, memory
// reconciling and pack revision, extension model requests, chat organizing) and of those that read
// a chat back with its tool results (playbook teaching and refinement): while protected, every text
// of a request is redacted before it leaves; a request that cannot be checked is not sent.
import type {
  ContentBlock,
  ModelMessage,
  ModelRequest,
  ProviderAdapter,
  TextBlock,
  ImageBlock,
} from '../models/adapters/types';
import type { ModelTaskDeps } from '../models/tasks/task-deps';
import { redactAll } from './model-task-protection';
import type { DataProtection } from './protection';

type Redactor = Pick<DataProtection, 'isReady' | 'redactText'>;

type MapText = (text: string) => string;

function mapResultContent(
  content: string | (TextBlock | ImageBlock)[],
  map: MapText,
): string | (TextBlock | ImageBlock)[] {
  if (typeof content === 'string') return map(content);
  return content.map((block) => (block.type === 'text' ? { ...block, text: map(block.text) } : block));
}

function mapBlock(block: ContentBlock, map: MapText): ContentBlock {
  if (block.type === 'text') return { ...block, text: map(block.text) };
  if (block.type === 'tool_result') return { ...block, content: mapResultContent(block.content, map) };
  return block;
}

/** The request with `map` applied to its system prompt and each message text, in order. */
function mapRequestTexts(request: ModelRequest, map: MapText): ModelRequest {
  const systemPrompt = request.systemPrompt === undefined ? undefined : map(request.systemPrompt);
  const messages = request.messages.map(
    (message): ModelMessage => ({
      ...message,
      content:
        typeof message.content === 'string'
          ? map(message.content)
          : message.content.map((block) => mapBlock(block, map)),
    }),
  );
  return { ...request, messages, ...(systemPrompt === undefined ? {} : { systemPrompt }) };
}

/** Redacts texts in order, all of them or none. */
export type RedactTexts = (texts: readonly string[], signal?: AbortSignal) => Promise<string[]>;

/** The request with its system prompt and every message text redacted. */
async function redactModelRequest(request: ModelRequest, redact: RedactTexts): Promise<ModelRequest> {
  const texts: string[] = [];
  mapRequestTexts(request, (text) => {
    texts.push(text);
    return text;
  });
  const redacted = await redact(texts, request.signal);
  let next = 0;
  return mapRequestTexts(request, () => redacted[next++] ?? '');
}

/** `deps` whose adapters redact each request with `redact` first while `protects()` answers true. */
export function redactingModelTasks(
  deps: ModelTaskDeps,
  redact: RedactTexts,
  protects: () => boolean,
): ModelTaskDeps {
  return {
    ...deps,
    createAdapter(config) {
      const adapter = deps.createAdapter(config);
      const guarded: ProviderAdapter = {
        ...adapter,
        listModels: () => adapter.listModels(),
        stream: async (request) =>
          adapter.stream(protects() ? await redactModelRequest(request, redact) : request),
      };
      return guarded;
    },
  };
}

/** `deps` whose adapters redact each request through `protection` while `protects()` answers true. */
export function protectedModelTasks(
  deps: ModelTaskDeps,
  protection: Redactor,
  protects: () => boolean,
): ModelTaskDeps {
  return redactingModelTasks(deps, (texts, signal) => redactAll(protection, texts, signal), protects);
}

/** What a chat protects by itself. */
export interface ChatProtection {
  prompts: boolean;
  toolOutputs: boolean;
}

/**
 * The model tasks for a request made of a chat's messages with their tool results (playbook
 * teaching and Auto Refine), given whether a protected run is among them.
 */
export type ChatEvidenceTasks = (conversationId: string, protectedRun: boolean) => Promise<ModelTaskDeps>;

/**
 * Every request redacted while the chat protects prompts or tool outputs, or a protected run is
 * among its messages: the stored messages hold what such a run only sent redacted.
 */
export function chatEvidenceTasks(
  deps: ModelTaskDeps,
  protection: Redactor,
  chat: (conversationId: string) => Promise<ChatProtection>,
): ChatEvidenceTasks {
  return async (conversationId, protectedRun) => {
    const own = await chat(conversationId);
    return protectedRun || own.prompts || own.toolOutputs ? protectedModelTasks(deps, protection, () => true) : deps;
  };
}
