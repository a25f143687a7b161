// What the host operations reach in the window. The window supplies the real services; tests
// supply small stand-ins.
import type { ExtensionJobRegistry } from './services/jobs';
import type { PackageFile } from '../package/package-rules';
import type { Contribution } from '../../extension-records/manifest/contribution-lists';
import type { ExtensionEvent } from './protocol';
import type { RegistrationKind } from './registrations';
import type { TaskDraft } from '../../tasks';
import type { SelectionAccess } from './services/selection';
import type { ExtensionRecord, PermissionGrant } from '../../extension-records/records';
import type { ChatAccess } from './services/chat-services';
import type { AppDestination } from './services/navigation';
import type { HistoryAccess } from './services/history';
import type { AssignmentAccess } from './services/model-assignments';
import type { InferenceRequest } from './services/model-requests';
import type { SideReplyAsk } from './services/side-reply-requests';
import type { ModelStreamAccess } from './model-streams';
import type { LocalModelAccess } from './services/local-models';
import type { FileAccess } from './services/resources';
import type { SurfaceServices } from '../../surface-slots/surface-services';
import type { TriggerServices } from '../../triggers';
import type { SettingsAccess } from './settings-access';

export type { SettingsAccess };

export interface InferenceAnswer {
  text: string;
  reasoning: string;
  providerId: string;
  model: string;
  usage: { inputTokens: number; outputTokens: number };
  finishReason: string | null;
  source: 'local' | 'assignment' | 'fallback';
  configured: boolean;
}

/** How a streamed model call reports and stops; a plain call passes none of it. */
export interface ModelCallOptions {
  signal?: AbortSignal;
  timeoutMs?: number;
  /** The model is chosen; the answer follows. */
  onStart?(target: { providerId: string; model: string; source: InferenceAnswer['source']; configured: boolean }): void;
  onDelta?(event: { type: 'text_delta' | 'reasoning_delta'; delta: string }): void;
}

/** The open chat's message draft. */
export interface ComposerAccess {
  conversationId(): string | null;
  text(): string;
  setText(text: string): void;
}

/** Puts a theme on the window: for good, for a look, or back to the chosen one. */
export interface ThemeAccess {
  apply(themeId: string): Promise<void>;
  preview(themeId: string): void;
  resetPreview(): void;
}

export interface NotificationRequest {
  title: string;
  body?: string;
  tone?: 'success' | 'warning' | 'error' | 'default';
  durationMs?: number;
}

export interface NetworkAnswer {
  url: string;
  status: number;
  statusText: string;
  headers: Record<string, string>;
  text: string;
}

export interface NetworkRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: string;
  timeoutMs: number;
}

/** The calling extension's keychain map. */
export interface SecretVault {
  load(): Promise<Record<string, string>>;
  save(secrets: Record<string, string>): Promise<void>;
}

/** The running instance's run-time registrations; all are undone when it stops. */
export interface RegistrationAccess {
  add(kind: RegistrationKind, entry: Contribution): string;
  /** Keeps a registration made in another registry by the function that undoes it. */
  hold(undo: () => void): string;
  /** Changes a run-time entry, or the declared manifest entry, of this extension; false when neither exists. */
  update(kind: RegistrationKind, patch: Contribution, declared: boolean): boolean;
  remove(id: string): boolean;
}

export interface ExtensionHostContext {
  readonly extensionId: string;
  /** The registry record as it is now; null once the extension is removed. */
  record(): Promise<ExtensionRecord | null>;
  /** Writes new grant records for the extension (permission requests at run time). */
  updateGrants(grants: PermissionGrant[]): Promise<void>;
  packageFiles(): Promise<readonly PackageFile[]>;
  settings: SettingsAccess;
  now(): Date;
  /** The open chat, for the chat storage scope. */
  activeChatId?(): string | null;
  notify?(request: NotificationRequest): void;
  secrets?: SecretVault;
  writeClipboard?(text: string): Promise<void>;
  /** Sends one request; a redirect comes back as the answer, not followed. */
  httpFetch?(request: NetworkRequest): Promise<NetworkAnswer>;
  openPermissionReview?(): void;
  /** Resolves a dynamic import of the running instance to a module URL. */
  loadModule?(modulePath: string, specifier: string): string;
  /** The worker's current event subscription union. */
  setSubscriptions?(union: { active: boolean; types?: string[] }): void;
  recentEvents?(): readonly ExtensionEvent[];
  registrations?: RegistrationAccess;
  selection?: SelectionAccess;
  /** The task editor: its empty draft for this window, and opening a draft for review. */
  taskDrafts?: { base(): TaskDraft; open(draft: TaskDraft): void };
  triggers?: TriggerServices;
  surfaces?: SurfaceServices;
  /** Runs one model request without tools on the resolved model. */
  inferModel?(request: InferenceRequest, options?: ModelCallOptions): Promise<InferenceAnswer>;
  /** Runs a side reply beside the chat: its conversation as background, nothing stored. */
  sideReply?(request: SideReplyAsk, options: ModelCallOptions): Promise<InferenceAnswer>;
  /** The running instance's model streams; the runtime supplies them. */
  modelStreams?: ModelStreamAccess;
  localModels?: LocalModelAccess;
  /** The user's files and the file dialogs. */
  userFiles?: FileAccess;
  composer?: ComposerAccess;
  themes?: ThemeAccess;
  chats?: ChatAccess;
  jobs?: ExtensionJobRegistry;
  /** Shows the path in the system's file manager. */
  revealPath?(path: string): Promise<void>;
  /** The providers' models an extension may offer from. */
  availableModels?(): readonly { providerId: string; providerName: string; models: readonly string[] }[];
  navigate?(destination: AppDestination): void;
  history?: HistoryAccess;
  assignments?: AssignmentAccess;
  /** Calls a backend command that keeps the extension's data (its id is in the arguments). */
  backend?(command: ExtensionBackendCommand, args: Record<string, unknown>): Promise<unknown>;
}

export type ExtensionBackendCommand =
  | 'extension_semantic_search_upsert'
  | 'extension_semantic_search_search'
  | 'extension_semantic_search_delete'
  | 'extension_semantic_search_clear';
