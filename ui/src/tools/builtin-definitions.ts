// Model-facing descriptions and input schemas of the session and workspace tools. Descriptions go
// to the model word for word.
import { toolSchema as schema } from './tool-schema';

const idPattern = 'using lowercase letters, numbers, underscores, or hyphens';

const clarificationOption = {
  type: 'object',
  properties: {
    id: { type: 'string', description: `Option id, ${idPattern}.` },
    label: { type: 'string', description: 'Short option label, 1 to 80 characters.' },
    description: { type: 'string', description: 'Optional explanation, up to 160 characters.' },
    recommended: { type: 'boolean', description: 'Mark the option you recommend.' },
  },
  required: ['id', 'label'],
};

const clarificationQuestion = {
  type: 'object',
  properties: {
    id: { type: 'string', description: `Question id, ${idPattern}.` },
    type: { type: 'string', enum: ['single_choice', 'multiple_choice'] },
    title: { type: 'string', description: 'The question, 1 to 120 characters.' },
    description: { type: 'string', description: 'Optional context, up to 240 characters.' },
    options: { type: 'array', items: clarificationOption, minItems: 2, maxItems: 6 },
    allowCustomAnswer: {
      type: 'boolean',
      description: 'Let the user type their own answer (default: true).',
    },
  },
  required: ['id', 'type', 'title', 'options'],
};

export const TODO_STATUSES = [
  'pending',
  'in_progress',
  'waiting_on_user',
  'blocked',
  'completed',
  'failed',
] as const;

const pathProperty = { type: 'string', description: 'File path, relative to the workspace or absolute.' };

const editProperties = {
  old_text: { type: 'string', description: 'Exact text to find.' },
  new_text: { type: 'string', description: 'Replacement text.' },
  replace_all: { type: 'boolean', description: 'Replace every occurrence instead of exactly one.' },
};

export const requestClarificationSchema = schema(
  'Ask the user structured questions only when you cannot continue well without their input, or when the answers would materially change the result. Prefer normal chat for a single simple question. Offer concrete options and mark at most one recommended option per single-choice question with the recommended flag. Never write "(Recommended)" in labels.',
  {
    title: { type: 'string', description: 'Heading of the question set, 1 to 80 characters.' },
    description: { type: 'string', description: 'Optional context, up to 240 characters.' },
    questions: { type: 'array', items: clarificationQuestion, minItems: 1, maxItems: 5 },
    allowFinalComment: {
      type: 'boolean',
      description: 'Let the user add a closing comment (default: true).',
    },
  },
  ['title', 'questions'],
);

export const todoWriteSchema = schema(
  'Update the current session task list. Send the whole list each time, with one task in progress at most. When you advance to a new active step, update the previous active task and the new active task together.',
  {
    todos: {
      type: 'array',
      items: {
        type: 'object',
        properties: {
          id: { type: 'string', description: 'Keep the id of an existing task.' },
          content: { type: 'string', description: 'Short task title.' },
          status: { type: 'string', enum: [...TODO_STATUSES] },
          detail: {
            type: ['string', 'null'],
            description: 'Why the task waits, is blocked or failed, or other short context.',
          },
        },
        required: ['content', 'status', 'detail'],
      },
    },
  },
  ['todos'],
);

export const searchToolsSchema = schema(
  'Search built-in, extension-provided, and connected MCP tools, then load the best matches for the next turn.',
  {
    query: { type: 'string', description: 'What the tool should do.' },
    limit: { type: 'integer', description: 'Number of tools to load (default: 6, max: 10).' },
    source: { type: 'string', enum: ['all', 'builtin', 'extension', 'mcp'] },
  },
  ['query'],
);

export const readFileSchema = schema(
  'Read a text file from the workspace. Returns the file content with line numbers. Use start_line and end_line for exact ranges, especially for large files.',
  {
    path: pathProperty,
    start_line: { type: 'number', description: 'First line to read, 1-based.' },
    end_line: { type: 'number', description: 'Last line to read, inclusive.' },
  },
  ['path'],
);

export const writeFileSchema = schema(
  "Write a whole file. Creates the file and any parent directories if they don't exist. Overwrites existing content. The result should be treated as status; do not echo large written content through shell output.",
  { path: pathProperty, content: { type: 'string', description: 'The complete new file content.' } },
  ['path', 'content'],
);

export const editFileSchema = schema(
  'Edit a file by exact string replacement. Each old_text must match exactly once unless replace_all is true. On a failed match the error includes nearby file content; fix old_text from that instead of re-reading the file.',
  {
    path: pathProperty,
    ...editProperties,
    edits: {
      type: 'array',
      description:
        'Multiple find/replace operations applied in order in a single atomic call. Either all apply or none do.',
      items: { type: 'object', properties: editProperties, required: ['old_text', 'new_text'] },
    },
  },
  ['path'],
);

export const shellSchema = schema(
  'Run a shell command in the workspace. This is not an interactive terminal: pass explicit flags/env for prompts and prefer bounded-output commands. Use run_in_background for servers and long jobs.',
  {
    command: { type: 'string', description: 'The command line to run.' },
    cwd: { type: 'string', description: 'Working directory; defaults to the current shell folder.' },
    timeout_ms: { type: 'integer', description: 'Time limit in milliseconds (default: 300000).' },
    run_in_background: {
      type: 'boolean',
      description: 'Start as a background job and return its job id.',
    },
  },
  ['command'],
);

export const shellJobOutputSchema = schema(
  'Read the output of a background shell job. Safe to call repeatedly while the job runs.',
  { job_id: { type: 'string' } },
  ['job_id'],
);

export const shellJobKillSchema = schema('Stop a background shell job.', { job_id: { type: 'string' } }, ['job_id']);

export const globSchema = schema(
  'Find files by glob pattern. Returns relative paths from the working directory.',
  {
    pattern: { type: 'string', description: 'Glob pattern such as src/**/*.ts.' },
    cwd: { type: 'string', description: 'Directory to search from.' },
  },
  ['pattern'],
);

export const grepSchema = schema(
  'Search file contents with a regular expression. Returns matching lines with file paths and line numbers.',
  {
    pattern: { type: 'string', description: 'Regular expression.' },
    path: { type: 'string', description: 'File or directory to search.' },
    include_glob: { type: 'string', description: 'Only search files matching this glob.' },
    case_insensitive: { type: 'boolean' },
  },
  ['pattern', 'path'],
);

export const pdfParseSchema = schema(
  'Extract text from a PDF, or render its pages as images. Also reads office documents when LibreOffice is installed and images when ImageMagick is installed. Local English OCR is enabled by default in desktop builds.',
  {
    path: pathProperty,
    action: { type: 'string', enum: ['parse', 'screenshot'] },
    output_format: { type: 'string', enum: ['text', 'json'] },
    output_path: { type: 'string', description: 'Write the parsed output to this file.' },
    output_dir: { type: 'string', description: 'Folder for page images (screenshot).' },
    target_pages: { type: 'string', description: 'Pages to read, such as 1-3,7.' },
    max_pages: { type: 'integer', description: 'Page limit (default: 1000).' },
    dpi: { type: 'integer', description: 'Render resolution (default: 150).' },
    ocr_enabled: { type: 'boolean' },
    ocr_language: { type: 'string', description: 'OCR language (default: "eng").' },
    password: { type: 'string' },
    preserve_small_text: { type: 'boolean' },
    num_workers: { type: 'integer' },
    max_inline_chars: {
      type: 'integer',
      description: 'Characters returned inline. Defaults to 80000 and caps at 300000.',
    },
  },
  ['path'],
);

export const webFetchSchema = schema(
  'Fetch a public web page or text resource and return the useful content.',
  { url: { type: 'string', description: 'http or https URL.' } },
  ['url'],
);

export const webSearchSchema = schema(
  'Search the public web. For latest/current/recent information, live scores, schedules, releases, or recurring events, include the relevant year, month, season, edition, or date range in the query.',
  {
    query: { type: 'string' },
    num_results: { type: 'integer', description: 'Number of results (default: 5, max: 10).' },
  },
  ['query'],
);

export const historySearchSchema = schema(
  'Search earlier chats. Call history_fetch for surrounding messages from the best result before answering from snippets.',
  {
    query: { type: 'string' },
    limit: { type: 'integer', description: 'Number of results (default: 8, max: 50).' },
    chat_id: { type: 'string', description: 'Search only this chat.' },
    roles: { type: 'array', items: { type: 'string', enum: ['user', 'assistant'] } },
    source: { type: 'string', enum: ['all', 'messages', 'summaries'] },
    created_after: { type: 'string', description: 'ISO date or time.' },
    created_before: { type: 'string', description: 'ISO date or time.' },
    expand_query: { type: 'boolean', description: 'Also search shorter variants (default: true).' },
  },
  ['query'],
);

export const historyFetchSchema = schema(
  'Read messages of an earlier chat around a message.',
  {
    chat_id: { type: 'string' },
    message_id: { type: 'string' },
    before: { type: 'integer', description: 'Messages before the anchor (default: 4).' },
    after: { type: 'integer', description: 'Messages after the anchor (default: 4).' },
    limit: { type: 'integer', description: 'Messages in total (default: 9, max: 50).' },
    include_summaries: { type: 'boolean', description: 'Include chat summaries (default: true).' },
    max_chars_per_message: {
      type: 'integer',
      description: 'Characters per message (default: 4000, max: 12000).',
    },
  },
  ['chat_id'],
);

export const attachmentReadSchema = schema(
  'Read a text file attached to this chat by its attachment id. This tool cannot read files outside this chat.',
  {
    attachment_id: { type: 'string' },
    start_line: { type: 'integer' },
    end_line: { type: 'integer' },
    max_chars: { type: 'integer', description: 'Defaults to 40000 and is capped.' },
  },
  ['attachment_id'],
);

export const visionAnalyzeSchema = schema(
  'Analyze images attached to this chat or stored in the workspace.',
  {
    images: {
      type: 'array',
      items: {
        type: 'object',
        properties: { path: { type: 'string' }, attachment_id: { type: 'string' } },
      },
    },
    task: { type: 'string', enum: ['describe', 'extract_text', 'ui_review', 'compare', 'custom'] },
    instruction: { type: 'string' },
    max_output_chars: { type: 'integer', description: 'Answer length (default: 6000).' },
    max_chars: { type: 'integer', description: 'Same as max_output_chars.' },
    attachment_id: { type: 'string' },
    attachment_ids: { type: 'array', items: { type: 'string' } },
    path: { type: 'string' },
    paths: { type: 'array', items: { type: 'string' } },
    prompt: { type: 'string' },
  },
  ['images'],
);
