// The editor's draft of a playbook: made from a saved playbook or a template, saved as a playbook.
import { generatePlaybookBody, type PlaybookInputType } from './playbook-manifest';
import { upsertPlaybook } from './playbook-records';
import { isBuiltInPlaybookId, type Playbook, type PlaybookScope } from './playbook-types';

export interface InputDraft {
  key: string;
  label: string;
  type: PlaybookInputType;
  required: boolean;
  description: string;
}

export interface PlaybookEditorDraft {
  /** The saved playbook being edited; null for a new one or a copy of a template. */
  id: string | null;
  name: string;
  description: string;
  scopeType: PlaybookScope;
  /** The stored folder of a workspace playbook; the current workspace is used without one. */
  workspacePath: string | null;
  intentSummary: string;
  whenToUse: string;
  inputs: InputDraft[];
  /** One step per line, "Title: detail". */
  stepsText: string;
  approvalsText: string;
  guardrailsText: string;
  successText: string;
  examplesText: string;
  /** Empty: generated from the fields when saved. */
  body: string;
}

export const emptyInput = (): InputDraft => ({ key: '', label: '', type: 'string', required: true, description: '' });

export function emptyEditorDraft(): PlaybookEditorDraft {
  return {
    id: null,
    name: '',
    description: '',
    scopeType: 'personal',
    workspacePath: null,
    intentSummary: '',
    whenToUse: '',
    inputs: [],
    stepsText: '',
    approvalsText: '',
    guardrailsText: '',
    successText: '',
    examplesText: '',
    body: '',
  };
}

/** A saved playbook's draft, or for a built-in the draft of its editable copy. */
export function draftFromPlaybook(playbook: Playbook): PlaybookEditorDraft {
  const { manifest } = playbook;
  const builtIn = isBuiltInPlaybookId(playbook.id);
  return {
    id: builtIn ? null : playbook.id,
    name: playbook.name,
    description: playbook.description,
    scopeType: playbook.scope_type,
    workspacePath: builtIn ? null : playbook.workspace_path,
    intentSummary: manifest.intentSummary,
    whenToUse: manifest.whenToUse,
    inputs: manifest.inputs.map(({ key, label, type, required, description }) => ({
      key,
      label,
      type,
      required,
      description,
    })),
    stepsText: manifest.steps.map((step) => `${step.title}: ${step.detail}`).join('\n'),
    approvalsText: manifest.approvals.join('\n'),
    guardrailsText: manifest.guardrails.join('\n'),
    successText: manifest.successCriteria.join('\n'),
    examplesText: manifest.examples.join('\n'),
    body: builtIn || followsFields(playbook) ? '' : playbook.body_markdown,
  };
}

/** A body still as its fields generated it is made again from them, so an edit of them reaches it. */
function followsFields(playbook: Playbook): boolean {
  const generated = generatePlaybookBody(playbook.name, playbook.description, playbook.manifest);
  return playbook.body_markdown.trim() === generated.trim();
}

const lines = (text: string) => text.split('\n').map((line) => line.trim()).filter(Boolean);

/** "Title: detail" per line; a line without a colon is its own title and detail. */
export function stepsOf(text: string): { title: string; detail: string }[] {
  return lines(text).map((line) => {
    const colon = line.indexOf(':');
    if (colon <= 0) return { title: line, detail: line };
    return { title: line.slice(0, colon).trim(), detail: line.slice(colon + 1).trim() };
  });
}

export function manifestOfDraft(draft: PlaybookEditorDraft): Record<string, unknown> {
  return {
    version: 1,
    intentSummary: draft.intentSummary,
    whenToUse: draft.whenToUse,
    inputs: draft.inputs,
    approvals: lines(draft.approvalsText),
    guardrails: lines(draft.guardrailsText),
    steps: stepsOf(draft.stepsText),
    successCriteria: lines(draft.successText),
    examples: lines(draft.examplesText),
  };
}

export function saveEditorDraft(draft: PlaybookEditorDraft, workspacePath: string | null): Promise<Playbook> {
  return upsertPlaybook({
    id: draft.id,
    name: draft.name,
    description: draft.description,
    scopeType: draft.scopeType,
    workspacePath: draft.scopeType === 'workspace' ? draft.workspacePath || workspacePath : null,
    manifest: manifestOfDraft(draft),
    bodyMarkdown: draft.body,
  });
}
