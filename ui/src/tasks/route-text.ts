// The chat text a run sends through a remote route: its template filled, each piece of content once.
import { renderTemplate } from './templates';
import type { ScheduledJobArtifact } from './task-types';

const keyOf = (line: string) => line.replace(/\s+/g, ' ').trim().toLowerCase();

function startsWith(block: readonly string[], head: readonly string[]): boolean {
  return head.length <= block.length && head.every((line, index) => block[index] === line);
}

/**
 * Paragraphs the rest of the text repeats are left out: the default template puts the summary,
 * which is the body's first line, before the body itself.
 */
function withoutRepeatedParagraphs(text: string): string {
  const paragraphs = text
    .split(/\n[ \t]*\n/)
    .map((paragraph) => paragraph.trim())
    .filter(Boolean);
  const keys = paragraphs.map((paragraph) => paragraph.split('\n').map(keyOf));
  const kept = paragraphs.filter((_, index) => {
    const lines = keys[index]!;
    const repeated = keys.slice(0, index).some((earlier) => earlier.join('\n') === lines.join('\n'));
    const leadsLater = keys
      .slice(index + 1)
      .some((later) => later.length > lines.length && startsWith(later, lines));
    return !repeated && !leadsLater;
  });
  return kept.join('\n\n');
}

export function routeText(template: string, artifact: ScheduledJobArtifact): string {
  return withoutRepeatedParagraphs(renderTemplate(template, artifact));
}
