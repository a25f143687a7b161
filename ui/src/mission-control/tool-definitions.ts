// What the model is told about the Mission Control tools.
import { objectSchema, textProperty, type ToolSchemaOf } from '../tools';

const flag = (description: string) => ({ type: 'boolean', description });
const lines = (description: string) => ({ type: 'array', items: { type: 'string' }, description });

const TOOL_FLAGS = {
  allow_workspace_tools: flag('Let the helper run terminal commands (default false).'),
  allow_edit_files: flag('Let the helper edit files (default false).'),
  allow_web_fetch: flag('Let the helper open web pages (default false).'),
  allow_web_search: flag('Let the helper search the web (default false).'),
};

export const MISSION_TOOL_SCHEMAS: Record<string, ToolSchemaOf> = {
  list_missions: {
    description: 'List the Mission Control missions with their helpers, approvals and latest activity.',
    input_schema: objectSchema({}),
  },
  list_task_force_agents: {
    description: 'List the Task Force presets a helper can be spawned from.',
    input_schema: objectSchema({
      include_details: flag('Include role, use, tools and output of each preset (default true).'),
    }),
  },
  create_task_force_agent: {
    description: 'Save a new Task Force preset for later spawn_subagent calls.',
    input_schema: objectSchema(
      {
        name: textProperty('Name of the preset.'),
        role: textProperty('One sentence: what this helper does.'),
        prompt: textProperty('The starter instruction the helper receives.'),
        when_to_use: textProperty('When this helper is the right choice.'),
        boundaries: lines('What the helper must not do.'),
        output_contract: lines('Sections the helper returns.'),
        ...TOOL_FLAGS,
      },
      ['name', 'role', 'prompt'],
    ),
  },
  spawn_subagent: {
    description:
      'Hand a self-contained task to a focused helper with fresh context; answers its handoff when it finishes. At most three helpers run at once; later ones wait.',
    input_schema: objectSchema(
      {
        task: textProperty('The task, self-contained: the helper does not see this chat.'),
        mission_id: textProperty('Mission to add the task to (default: the chat’s active mission).'),
        objective: textProperty('Objective of the mission (default: the task).'),
        preset_id: textProperty('Task Force preset id or name (see list_task_force_agents).'),
        agent_name: textProperty('Name of a one-off helper when no preset is given.'),
        role: textProperty('Role of a one-off helper.'),
        prompt: textProperty('Starter instruction for the helper.'),
        boundaries: lines('What the helper must not do.'),
        output_contract: lines('Sections the helper returns.'),
        dependencies: lines('Work the helper can take as done.'),
        ...TOOL_FLAGS,
      },
      ['task'],
    ),
  },
};
