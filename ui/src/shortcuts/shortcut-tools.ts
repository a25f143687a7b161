// The model's shortcut tools: listing the saved shortcuts and creating, updating or deleting one,
// each a thin contract over the shortcut store.
import { getAppDb } from '../data/app-db';
import type { SqlRunner } from '../data/sql-session';
import { type ToolRegistry, toolRegistry } from '../tools/tool-registry';
import type { ToolCall, ToolCallResult } from '../tools/types';
import { CONFIGURE_SHORTCUT, LIST_SHORTCUTS } from './shortcut-tool-definitions';
import { isShortcutIcon, type Shortcut, type ShortcutScope } from './shortcut-rules';
import {
  createShortcut,
  deleteShortcut,
  findShortcut,
  getShortcut,
  listShortcuts,
  updateShortcut,
  ShortcutError,
  type ShortcutFields,
  type ShortcutListing,
} from './shortcut-store';

const answer = (call: ToolCall, content: string, isError = false): ToolCallResult => ({
  toolCallId: call.id,
  content,
  isError,
});
const pretty = (value: unknown) => JSON.stringify(value, null, 2);
const str = (value: unknown) =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;

function row(shortcut: Shortcut) {
  return {
    id: shortcut.id,
    scope_type: shortcut.scopeType,
    bot_id: shortcut.botId,
    name: shortcut.name,
    description: shortcut.description,
    prompt_template: shortcut.promptTemplate,
    input_hint: shortcut.inputHint,
    icon_key: shortcut.iconKey,
    created_at: shortcut.createdAt,
    updated_at: shortcut.updatedAt,
  };
}

export async function runListShortcuts(db: SqlRunner, call: ToolCall): Promise<ToolCallResult> {
  const scope = str(call.input.scope) ?? 'all';
  const botId = str(call.input.bot_id);
  let listing: ShortcutListing;
  if (scope === 'global') listing = { scope };
  else if (scope === 'bot') {
    if (!botId) return answer(call, 'list_shortcuts requires bot_id when scope=bot.', true);
    listing = { scope, botId };
  } else listing = { scope: 'all', botId };
  const shortcuts = await listShortcuts(db, listing);
  if (shortcuts.length === 0) return answer(call, 'No shortcuts matched that scope.');
  return answer(call, pretty({ shortcuts: shortcuts.map(row) }));
}

const NOT_FOUND = 'Could not find that shortcut in the requested scope.';

/** The shortcut an update or delete names, by id or by name, within the scope. */
async function namedShortcut(
  db: SqlRunner,
  call: ToolCall,
  scope: { scopeType: ShortcutScope; botId: string | null },
): Promise<Shortcut | null> {
  const id = str(call.input.shortcut_id);
  const name = str(call.input.name);
  const found = id
    ? await getShortcut(db, id)
    : name
      ? await findShortcut(db, name, scope.botId)
      : null;
  if (!found || found.scopeType !== scope.scopeType) return null;
  return scope.scopeType === 'bot' && found.botId !== scope.botId ? null : found;
}

/** The fields a call gives; `input_hint` null is kept, to clear the hint. */
function givenFields(input: Record<string, unknown>): Partial<ShortcutFields> {
  const fields: Partial<ShortcutFields> = {};
  if (typeof input.name === 'string') fields.name = input.name;
  if (typeof input.description === 'string') fields.description = input.description;
  if (typeof input.prompt_template === 'string') fields.promptTemplate = input.prompt_template;
  if (input.input_hint === null || typeof input.input_hint === 'string') {
    fields.inputHint = input.input_hint;
  }
  if (typeof input.icon_key === 'string') fields.iconKey = input.icon_key;
  return fields;
}

export async function runConfigureShortcut(db: SqlRunner, call: ToolCall): Promise<ToolCallResult> {
  const { action, scope } = call.input;
  if (
    !['create', 'update', 'delete'].includes(action as string) ||
    !['global', 'bot'].includes(scope as string)
  ) {
    return answer(
      call,
      'configure_shortcut requires action=create|update|delete and scope=global|bot.',
      true,
    );
  }
  const botId = str(call.input.bot_id) ?? null;
  if (scope === 'bot' && !botId) {
    return answer(call, 'configure_shortcut requires bot_id when scope=bot.', true);
  }
  const target = { scopeType: scope as ShortcutScope, botId: scope === 'bot' ? botId : null };
  const fields = givenFields(call.input);
  if (fields.iconKey !== undefined && !isShortcutIcon(fields.iconKey)) {
    return answer(call, `Unknown shortcut icon '${fields.iconKey}'.`, true);
  }
  try {
    if (action === 'create') {
      if (!str(fields.name) || !str(fields.description) || !str(fields.promptTemplate)) {
        return answer(
          call,
          'configure_shortcut create requires name, description, and prompt_template.',
          true,
        );
      }
      return answer(call, pretty(row(await createShortcut(db, target, fields as ShortcutFields))));
    }
    const current = await namedShortcut(db, call, target);
    if (!current) return answer(call, NOT_FOUND, true);
    if (action === 'delete') {
      await deleteShortcut(db, current.id);
      return answer(
        call,
        pretty({
          id: current.id,
          name: current.name,
          scope_type: current.scopeType,
          bot_id: current.botId,
          deleted: true,
        }),
      );
    }
    // Found by name, the name is the lookup rather than a rename.
    const changes = str(call.input.shortcut_id) ? fields : { ...fields, name: undefined };
    return answer(call, pretty(row(await updateShortcut(db, current, changes))));
  } catch (error) {
    if (error instanceof ShortcutError) return answer(call, error.message, true);
    throw error;
  }
}

/** Adds the two shortcut tools; returns a function that removes them again. */
export function registerShortcutTools(
  registry: ToolRegistry = toolRegistry,
  database: () => Promise<SqlRunner> = getAppDb,
): () => void {
  const run =
    (tool: (db: SqlRunner, call: ToolCall) => Promise<ToolCallResult>) =>
    async (call: ToolCall): Promise<ToolCallResult> =>
      tool(await database(), call);
  const removals = [
    registry.register({
      name: LIST_SHORTCUTS.name,
      definition: LIST_SHORTCUTS,
      execute: run(runListShortcuts),
    }),
    registry.register({
      name: CONFIGURE_SHORTCUT.name,
      definition: CONFIGURE_SHORTCUT,
      execute: run(runConfigureShortcut),
    }),
  ];
  return () => removals.forEach((remove) => remove());
}
