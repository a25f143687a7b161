// The backend's skill commands as the interface calls them: the catalog of skill sources and
// the installed skills of the personal and workspace libraries.

export interface InstalledSkillRaw {
  dirPath: string;
  source: 'personal' | 'project';
  skillContent: string;
  enabled: boolean;
  sourceId?: string;
  sourceRef?: string;
  sourceUrl?: string;
  sourceOwner?: string;
  sourceRepo?: string;
  skillPath?: string;
  packageRef?: string;
  installedAt?: string;
  updatedAt?: string;
}

export interface SkillCatalogEntry {
  id: string;
  provider: string;
  catalogSkillId: string;
  name: string;
  description: string | null;
  source: string;
  sourceOwner: string;
  sourceRepo: string;
  skillPath: string | null;
  packageRef: string;
  detailUrl: string | null;
  installCount: number | null;
  installed: boolean;
}

export interface CatalogSearchResult {
  query: string;
  provider: string;
  count: number;
  durationMs: number | null;
  skills: SkillCatalogEntry[];
}

export interface SkillDetailFile {
  path: string;
  kind: 'text' | 'binary' | 'symlink';
  size: number | null;
  content: string | null;
  truncated: boolean;
}

export interface SkillDetail {
  name: string;
  description: string;
  source: string;
  sourceOwner: string;
  sourceRepo: string;
  sourceRef: string | null;
  skillPath: string;
  packageRef: string;
  skillContent: string;
  files: SkillDetailFile[];
  truncated: boolean;
  repoMetadata: Record<string, unknown> | null;
}

export interface SkillUpdateStatus {
  managed: boolean;
  canUpdate: boolean;
  updateAvailable: boolean;
  reason: string;
  currentTreeSha: string | null;
  latestTreeSha: string | null;
  changedFiles: string[];
  skillDiff: string | null;
  error: string | null;
}

export interface SourceDetailInput {
  sourceId?: string | null;
  repo?: string | null;
  sourceRef?: string | null;
  skillPath?: string | null;
  skillName?: string | null;
  packageRef?: string | null;
}

export interface InstallCatalogSkillInput extends SourceDetailInput {
  repo: string;
  installName?: string | null;
  workspacePath?: string | null;
  overwrite?: boolean | null;
}

export interface InstallResult {
  success: boolean;
  output: string;
  installedPath?: string | null;
  installedAs?: string | null;
}

export interface SkillFileEntry {
  path: string;
  kind: 'text' | 'binary' | 'symlink';
  size: number | null;
}

export interface SkillFileRead {
  dirPath: string;
  path: string;
  size: number;
  content: string;
  startLine: number;
  endLine: number;
  totalLines: number;
  truncated: boolean;
}

export interface ProviderAuthStatus {
  provider: string;
  hasApiKey: boolean;
  authStatus: 'configured' | 'missing';
}

/** A catalog source: one of the built-in ones, or a GitHub repository the user added. */
export interface SkillCatalogSource {
  id: string;
  kind: string;
  name: string;
  label: string;
  baseUrl?: string | null;
  repoUrl?: string | null;
  sourceOwner?: string | null;
  sourceRepo?: string | null;
  sourceRef?: string | null;
  enabled: boolean;
  requiresAuth: boolean;
  authStatus: 'none' | 'missing' | 'configured';
  lastSkillListSyncAt?: string | null;
  lastSyncAt?: string | null;
  lastError?: string | null;
}

export interface SourceSkill {
  id: string;
  sourceId: string;
  name: string;
  skillPath: string;
  packageRef: string;
  firstSeenAt?: string | null;
  lastSeenAt?: string | null;
}

export interface SourceSkillsResult {
  source: SkillCatalogSource;
  skills: SourceSkill[];
  refreshed: boolean;
  lastError?: string | null;
}

/** What `skills_get_installed_detail` answers: the folder's files, the text ones with content. */
export interface InstalledSkillDetail {
  dirPath: string;
  files: {
    path: string;
    kind: 'text' | 'binary' | 'symlink';
    size: number | null;
    content?: string;
    truncated?: boolean;
  }[];
  embeddedPlaybookSnapshotRaw: string | null;
}

interface SkillRef {
  dirPath: string;
  workspacePath?: string | null;
}

declare module '../lib/commands' {
  interface BackendCommands {
    skills_list_installed: { args: { workspacePath?: string | null }; result: InstalledSkillRaw[] };
    skills_enable_installed: { args: SkillRef; result: void };
    skills_disable_installed: { args: SkillRef; result: void };
    skills_remove_installed_skill: { args: SkillRef; result: void };
    skills_list_installed_files: {
      args: { input: SkillRef };
      result: { dirPath: string; files: SkillFileEntry[]; truncated: boolean };
    };
    skills_read_installed_file: {
      args: { input: SkillRef & { path: string; startLine?: number | null; endLine?: number | null } };
      result: SkillFileRead;
    };
    skills_catalog_search: {
      args: { input: { query: string; limit?: number | null } };
      result: CatalogSearchResult;
    };
    skills_catalog_get_detail: { args: { input: SourceDetailInput }; result: SkillDetail };
    skills_install_from_catalog: { args: { input: InstallCatalogSkillInput }; result: InstallResult };
    skills_get_update_status: { args: { input: SkillRef }; result: SkillUpdateStatus };
    skills_update_installed: {
      args: { input: SkillRef };
      result: { success: boolean; output: string; status: SkillUpdateStatus };
    };
    skills_catalog_get_sources: { args: NoArgs; result: SkillCatalogSource[] };
    skills_catalog_save_source: {
      args: { input: { repo: string; label?: string | null; sourceRef?: string | null } };
      result: SourceSkillsResult;
    };
    skills_catalog_remove_source: { args: { sourceId: string }; result: void };
    skills_catalog_list_source_skills: { args: { sourceId: string }; result: SourceSkillsResult };
    skills_catalog_refresh_source_skills: { args: { sourceId: string }; result: SourceSkillsResult };
    skills_catalog_get_source_detail: { args: { input: SourceDetailInput }; result: SkillDetail };
    skills_get_installed_detail: { args: { input: SkillRef }; result: InstalledSkillDetail };
    skills_open_installed_folder: { args: { input: SkillRef }; result: void };
    skills_catalog_get_provider_auth: { args: { provider: string }; result: ProviderAuthStatus };
    skills_catalog_save_provider_api_key: {
      args: { input: { provider: string; apiKey: string } };
      result: ProviderAuthStatus;
    };
    tool_install_skill_from_github: {
      args: {
        input: {
          repo: string;
          name?: string | null;
          skill_path?: string | null;
          workspace_path?: string | null;
          token?: string | null;
          overwrite?: boolean | null;
        };
      };
      result: { success: boolean; output: string; installed_path: string };
    };
  }
}
