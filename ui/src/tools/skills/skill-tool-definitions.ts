// What the model is told of the skill tools.
import { objectSchema as object, textProperty as text, type ToolSchemaOf as Schema } from '../app/app-tool-kit';
import { TOOL } from '../tool-table';
const skill = text('Skill name or folder path.');
const source = { type: 'string', enum: ['personal', 'project'] };
const workspace = text('Workspace whose skills folder to use; default the current one.');

const SCHEMAS: Record<string, Schema> = {
  [TOOL.search_skills_catalog]: {
    description: 'Searches the public skills directory for installable skills.',
    input_schema: object({ query: text('What to look for.'), limit: { type: 'number' } }, ['query']),
  },
  [TOOL.get_skill_catalog_entry]: {
    description: "Shows a catalog skill's SKILL.md, files and repository before installing it.",
    input_schema: object({
      package_ref: text('owner/repo@skill'),
      repo: text('GitHub repository'),
      skill_path: text('Folder of the skill in the repository'),
      skill_name: text('Name of the skill'),
      source_id: text('Catalog source id'),
      source_ref: text('Git ref'),
    }),
  },
  [TOOL.install_skill]: {
    description:
      'Installs a skill from the catalog or a GitHub repository. Use only after explicit user approval; stores skill in ~/.agents/skills by default.',
    input_schema: object({
      package_ref: text('owner/repo@skill'),
      repo: text('GitHub repository'),
      source_id: text('Catalog source id'),
      source_ref: text('Git ref'),
      name: text('Folder name for the installed skill'),
      skill_path: text('Folder of the skill in the repository'),
      workspace_path: workspace,
      token: text('GitHub access token for a private repository'),
      overwrite: { type: 'boolean', description: 'Replace an installed skill of that name.' },
    }),
  },
  [TOOL.list_skills]: {
    description: 'Lists the enabled skills of the personal and workspace libraries.',
    input_schema: object({
      source: { type: 'string', enum: ['all', 'built-in', 'personal', 'project'] },
      workspace_path: workspace,
    }),
  },
  [TOOL.read_skill]: {
    description: "Reads one skill's full instructions.",
    input_schema: object({ skill, source, workspace_path: workspace }, ['skill']),
  },
  [TOOL.list_skill_files]: {
    description: "Lists a skill's companion files.",
    input_schema: object({ skill, source, workspace_path: workspace }, ['skill']),
  },
  [TOOL.read_skill_file]: {
    description: "Reads one of a skill's files, relative to the skill folder, by line range.",
    input_schema: object(
      {
        skill,
        path: text('File path relative to the skill folder.'),
        source,
        workspace_path: workspace,
        start_line: { type: 'number' },
        end_line: { type: 'number' },
      },
      ['skill', 'path'],
    ),
  },
  [TOOL.remove_skill]: {
    description: 'Removes an installed skill folder.',
    input_schema: object(
      {
        skill,
        source,
        workspace_path: workspace,
        dry_run: {
          type: 'boolean',
          description: 'Return the matching skill and deletion path without removing files.',
        },
      },
      ['skill'],
    ),
  },
};

export function skillToolSchema(name: string): Schema {
  const schema = SCHEMAS[name];
  if (!schema) throw new Error(`No schema for the skill tool ${name}`);
  return schema;
}
