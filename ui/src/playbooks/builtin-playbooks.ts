// The built-in playbooks, built on demand from their templates; they are never stored.
import { BUILT_IN_TEMPLATES, type BuiltInTemplate } from './builtin-templates';
import { generatePlaybookBody, normalisePlaybookManifest } from './playbook-manifest';
import { BUILT_IN_PREFIX, isBuiltInPlaybookId, type Playbook } from './playbook-types';

export { isBuiltInPlaybookId };

function builtInOf(template: BuiltInTemplate, workspacePath: string | null): Playbook {
  const manifest = normalisePlaybookManifest({
    version: 1,
    intentSummary: template.intentSummary,
    whenToUse: template.whenToUse,
    inputs: template.inputs.map(([key, label, type, required, description]) => ({
      key,
      label,
      type,
      required,
      description,
    })),
    approvals: template.approvals,
    guardrails: template.guardrails,
    steps: template.steps.map(([title, detail]) => ({ title, detail })),
    successCriteria: template.successCriteria,
    examples: template.examples,
  });
  return {
    id: `${BUILT_IN_PREFIX}${template.slug}`,
    name: template.name,
    description: template.description,
    scope_type: template.scope,
    workspace_path: template.scope === 'workspace' ? workspacePath?.trim() || null : null,
    manifest,
    body_markdown: generatePlaybookBody(template.name, template.description, manifest),
    source_conversation_id: null,
    source_session_id: null,
    provider_id: null,
    model: null,
    auto_refine_enabled: false,
    data_protection_enabled: false,
    data_protection_tool_outputs_enabled: false,
    last_run_at: null,
    last_dry_run_at: null,
    created_at: '',
    updated_at: '',
  };
}

export function getBuiltInPlaybooks(workspacePath: string | null): Playbook[] {
  return BUILT_IN_TEMPLATES.map((template) => builtInOf(template, workspacePath));
}

export function getBuiltInPlaybook(id: string, workspacePath: string | null): Playbook | null {
  const template = BUILT_IN_TEMPLATES.find((item) => `${BUILT_IN_PREFIX}${item.slug}` === id);
  return template ? builtInOf(template, workspacePath) : null;
}

export function getBuiltInPlaybookIcon(id: string): string | null {
  return BUILT_IN_TEMPLATES.find((item) => `${BUILT_IN_PREFIX}${item.slug}` === id)?.icon ?? null;
}
