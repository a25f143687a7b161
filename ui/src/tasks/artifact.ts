// The stored result of a run: its body in Markdown and plain text, with a one-line summary.
import type { ScheduledJobArtifact } from './task-types';
import { firstCodePoints } from '../lib/code-points';

/** Markdown reduced to its text: no fences, inline code, emphasis, link targets, marks or bullets. */
export function markdownToText(markdown: string): string {
  return markdown
    .replace(/```[\s\S]*?```/g, ' ')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/(\*\*|__)(.+?)\1/g, '$2')
    .replace(/(\*|_)(.+?)\1/g, '$2')
    .replace(/^[ \t]*#{1,6}[ \t]+/gm, '')
    .replace(/^[ \t]*(?:[-*+]|\d+[.)])[ \t]+/gm, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

function summaryOf(bodyText: string): string {
  const line = bodyText.split('\n').find((candidate) => candidate.trim())?.trim() ?? '';
  if (!line) return 'No summary available.';
  return firstCodePoints(line, 240) === line ? line : `${firstCodePoints(line, 237).trimEnd()}...`;
}

export interface ArtifactInput {
  title?: string | null;
  body: string;
  notificationBody?: string | null;
  conversationId: string;
  conversationTitle: string;
  providerId: string;
  model: string;
  jobLabel: string;
  scheduledFor: string;
}

export function createScheduledJobArtifact(input: ArtifactInput): ScheduledJobArtifact {
  const bodyMarkdown = input.body.trim() || '(no content)';
  const bodyText = markdownToText(bodyMarkdown);
  return {
    title: input.title?.trim() || input.jobLabel.trim() || 'Scheduled Result',
    summary: summaryOf(bodyText),
    body_markdown: bodyMarkdown,
    body_text: bodyText,
    ...(input.notificationBody ? { notification_body: input.notificationBody } : {}),
    conversation_id: input.conversationId,
    conversation_title: input.conversationTitle,
    provider_id: input.providerId,
    model: input.model,
    job_label: input.jobLabel,
    scheduled_for: input.scheduledFor,
    produced_at: new Date().toISOString(),
  };
}

/** The artifact stored in `result_json`; null unless its body and conversation are texts. */
export function readArtifact(json: string | null): ScheduledJobArtifact | null {
  if (!json) return null;
  try {
    const value = JSON.parse(json) as Partial<ScheduledJobArtifact> | null;
    return value && typeof value.body_markdown === 'string' && typeof value.conversation_id === 'string'
      ? (value as ScheduledJobArtifact)
      : null;
  } catch {
    return null;
  }
}
