// The backend commands of extensions, in the typed command map.
import type { ValidationIssue } from '../extension-records/manifest/issues';
import type { TrustLevel } from '../extension-records/records';

export interface PackageFileData {
  path: string;
  dataBase64: string;
}

export type PackageReadAnswer = { files: PackageFileData[] } | { error: { code: string; message: string } };

export interface TrustVerifyRequest {
  manifest: { id: string; version: string; authorName: string | null };
  files: PackageFileData[];
  now?: string;
}

export interface TrustVerifyResponse {
  trust: { level: TrustLevel; reason: string };
  errors: ValidationIssue[];
}

export interface SemanticCollectionArgs {
  extensionId: string;
  collection: string;
}

export interface SemanticItem {
  id: string;
  text: string;
  title?: string;
  metadata?: Record<string, unknown>;
  createdAt?: string;
  updatedAt?: string;
}

declare module '../lib/commands' {
  interface BackendCommands {
    extension_read_package: { args: { path: string } | { dataBase64: string }; result: PackageReadAnswer };
    extension_read_package_folder: { args: { path: string }; result: PackageReadAnswer };
    extension_verify_package_trust: { args: { request: TrustVerifyRequest }; result: TrustVerifyResponse };
    extension_load_secrets: { args: { extensionId: string }; result: Record<string, string> };
    extension_save_secrets: { args: { extensionId: string; secrets: Record<string, string> }; result: void };
    extension_delete_secrets: { args: { extensionId: string }; result: void };
    extension_semantic_search_delete_extension: { args: { extensionId: string }; result: unknown };
    extension_semantic_search_upsert: { args: SemanticCollectionArgs & { items: SemanticItem[] }; result: unknown };
    extension_semantic_search_search: { args: SemanticCollectionArgs & { query: string; limit: number }; result: unknown };
    extension_semantic_search_delete: { args: SemanticCollectionArgs & { ids: string[] }; result: unknown };
    extension_semantic_search_clear: { args: SemanticCollectionArgs; result: unknown };
  }
}
