// What an extension command may answer: a message and actions for the window. Every action needs
// its permission granted; one missing permission refuses the whole answer.
import type { ExtensionPermission } from '../../extension-records/manifest/permissions';
import { isRecord, nonBlank } from './invoke';

type UiKind = 'dialog' | 'drawer' | 'popup' | 'fullView';
const UI_PERMISSIONS: Record<UiKind, ExtensionPermission> = {
  dialog: 'ui.dialog',
  drawer: 'ui.drawer',
  popup: 'ui.popup',
  fullView: 'ui.fullView',
};

export type CommandAction =
  | { type: 'openUi'; kind: UiKind; request: Record<string, unknown> }
  | { type: 'insertComposerText'; text: string; mode: 'replace' | 'append' | 'prepend' | 'insert' }
  | { type: 'setComposerText'; text: string }
  | { type: 'clearComposer' }
  | { type: 'sendMessage'; text: string }
  | { type: 'showNotification'; title: string; body?: string; tone?: string; durationMs?: number }
  | { type: 'copyText'; text: string };

export interface CommandResult {
  message?: string;
  actions: CommandAction[];
}

const oneOf = <T extends string>(value: unknown, options: readonly T[], fallback: T): T =>
  options.find((option) => option === value) ?? fallback;

function readAction(raw: unknown): { action: CommandAction; permission: ExtensionPermission } | null {
  if (!isRecord(raw)) return null;
  const text = typeof raw.text === 'string' ? raw.text : '';
  switch (raw.type) {
    case 'openUi': {
      const kind = oneOf(raw.kind, ['dialog', 'drawer', 'popup', 'fullView'] as const, 'drawer');
      const request = isRecord(raw.request) ? raw.request : null;
      if (!request || !nonBlank(request.id) || !nonBlank(request.title)) return null;
      return { action: { type: 'openUi', kind, request }, permission: UI_PERMISSIONS[kind] };
    }
    case 'insertComposerText':
      return {
        action: { type: 'insertComposerText', text, mode: oneOf(raw.mode, ['replace', 'append', 'prepend', 'insert'] as const, 'insert') },
        permission: 'composer.write',
      };
    case 'setComposerText':
      return { action: { type: 'setComposerText', text }, permission: 'composer.write' };
    case 'clearComposer':
      return { action: { type: 'clearComposer' }, permission: 'composer.write' };
    case 'sendMessage':
      return nonBlank(text) ? { action: { type: 'sendMessage', text }, permission: 'messages.write' } : null;
    case 'showNotification': {
      const title = nonBlank(raw.title);
      if (!title) return null;
      const durationMs = typeof raw.durationMs === 'number' ? Math.min(30_000, Math.max(1_000, raw.durationMs)) : undefined;
      return {
        action: {
          type: 'showNotification',
          title,
          ...(typeof raw.body === 'string' ? { body: raw.body } : {}),
          ...(typeof raw.tone === 'string' ? { tone: oneOf(raw.tone, ['success', 'warning', 'error', 'default'] as const, 'default') } : {}),
          ...(durationMs ? { durationMs } : {}),
        },
        permission: 'notifications.show',
      };
    }
    case 'copyText':
      return { action: { type: 'copyText', text }, permission: 'clipboard.write' };
    default:
      return null;
  }
}

/**
 * The answer as a result; null for an empty answer. Throws "Extension action requires <permission>."
 * for the first action whose permission is not granted.
 */
export function readCommandResult(answer: unknown, granted: ReadonlySet<ExtensionPermission>): CommandResult | null {
  if (typeof answer === 'string') return nonBlank(answer) ? { message: answer, actions: [] } : null;
  if (!isRecord(answer)) return null;
  const actions: CommandAction[] = [];
  for (const raw of Array.isArray(answer.actions) ? answer.actions : []) {
    const read = readAction(raw);
    if (!read) continue;
    if (!granted.has(read.permission)) throw new Error(`Extension action requires ${read.permission}.`);
    actions.push(read.action);
  }
  const message = nonBlank(answer.message);
  if (!message && actions.length === 0) return null;
  return { ...(message ? { message } : {}), actions };
}

export interface ActionServices {
  composerText(): string;
  setComposerText(text: string): void;
  sendMessage(text: string): Promise<unknown>;
  notify(request: { title: string; body?: string; tone?: string; durationMs?: number }): void;
  copyText(text: string): Promise<void>;
  openUi?(kind: UiKind, request: Record<string, unknown>): void;
}

function insertedText(current: string, text: string, mode: 'replace' | 'append' | 'prepend' | 'insert'): string {
  if (mode === 'replace') return text;
  if (mode === 'prepend') return `${text}${current}`;
  return `${current}${text}`;
}

/** Runs the actions in order; an `openUi` request is stamped with the extension. */
export async function runCommandActions(
  actions: readonly CommandAction[],
  extension: { id: string; name: string },
  services: ActionServices,
): Promise<void> {
  for (const action of actions) {
    switch (action.type) {
      case 'openUi':
        if (!services.openUi) throw new Error('Extension UI surfaces are not available.');
        services.openUi(action.kind, { ...action.request, extensionId: extension.id, extensionName: extension.name });
        break;
      case 'insertComposerText':
        services.setComposerText(insertedText(services.composerText(), action.text, action.mode));
        break;
      case 'setComposerText':
        services.setComposerText(action.text);
        break;
      case 'clearComposer':
        services.setComposerText('');
        break;
      case 'sendMessage':
        await services.sendMessage(action.text);
        break;
      case 'showNotification': {
        const { type: _type, ...request } = action;
        services.notify(request);
        break;
      }
      case 'copyText':
        await services.copyText(action.text);
        break;
    }
  }
}
