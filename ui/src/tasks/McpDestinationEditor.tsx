// A connected-app destination in the editor: which tool of a connected server, and its arguments.
import { useState } from 'react';
import { DEFAULT_MCP_ARGUMENTS, describeDestination, type DestinationInput } from './destinations';
import type { SourceTool } from './source-options';

const toolKey = (serverId: unknown, toolName: unknown) => `${String(serverId ?? '')}\n${String(toolName ?? '')}`;

/** A new destination calling the tool with the default arguments template. */
export function newMcpDestination(serverId: string, toolName: string): DestinationInput {
  return { kind: 'mcp_tool', config: { serverId, toolName, argumentsTemplate: { ...DEFAULT_MCP_ARGUMENTS } }, enabled: true };
}

export interface McpDestinationEditorProps {
  destination: DestinationInput;
  tools: readonly SourceTool[];
  onChange(destination: DestinationInput): void;
}

export function McpDestinationEditor({ destination, tools, onChange }: McpDestinationEditorProps) {
  const config = destination.config ?? {};
  const [argumentsText, setArgumentsText] = useState(JSON.stringify(config.argumentsTemplate ?? {}, null, 2));
  const [problem, setProblem] = useState<string | null>(null);

  const editArguments = (text: string) => {
    setArgumentsText(text);
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch (error) {
      setProblem((error as Error).message);
      return;
    }
    if (value === null || typeof value !== 'object' || Array.isArray(value)) {
      setProblem('MCP destinations need a JSON object for arguments.');
      return;
    }
    setProblem(null);
    onChange({ ...destination, config: { ...config, argumentsTemplate: value } });
  };

  return (
    <div className="task-editor__mcp-destination">
      <select
        name="task-mcp-destination"
        aria-label="Connected app"
        value={toolKey(config.serverId, config.toolName)}
        onChange={(event) => {
          const [serverId = '', toolName = ''] = event.target.value.split('\n');
          onChange({ ...destination, config: { ...config, serverId, toolName } });
        }}
      >
        <option value={'\n'}>Pick a connected app</option>
        {tools.map((tool) => (
          <option key={toolKey(tool.serverId, tool.name)} value={toolKey(tool.serverId, tool.name)}>
            {describeDestination({ kind: 'mcp_tool', config: { serverId: tool.serverId, toolName: tool.name } })}
          </option>
        ))}
      </select>
      <label>
        Arguments (JSON, with {'{{title}}'}, {'{{summary}}'} or {'{{body_text}}'})
        <textarea name="task-mcp-arguments" aria-label="Connected app arguments" value={argumentsText} onChange={(event) => editArguments(event.target.value)} />
      </label>
      {problem && <p role="alert">{problem}</p>}
    </div>
  );
}
