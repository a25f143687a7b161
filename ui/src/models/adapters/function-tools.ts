// Tool definitions in the "function" form the OpenAI and Ollama chat APIs share.

import type { ModelToolDefinition } from './types';

export function functionTools(tools: ModelToolDefinition[]) {
  return tools.map((tool) => ({
    type: 'function',
    function: { name: tool.name, description: tool.description, parameters: tool.input_schema },
  }));
}
