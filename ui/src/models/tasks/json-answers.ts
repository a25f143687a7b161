import { isJsonRecord } from '../../lib/json-record';
// Reading a JSON object out of a model's free-form answer.

const FENCED_BLOCK = /```[^\n`]*\n?([\s\S]*?)```/;
const FENCED_JSON_BLOCK = /```json[^\S\n]*\n?([\s\S]*?)```/i;

function braceSpan(text: string): string | null {
  const start = text.indexOf('{');
  const end = text.lastIndexOf('}');
  return start >= 0 && end > start ? text.slice(start, end + 1) : null;
}

/**
 * The object of a JSON task's answer: the first fenced block (or the whole text), from its first
 * "{" to its last "}". A syntax error of that span propagates.
 */
export function parseJsonObjectAnswer(text: string): Record<string, unknown> {
  const fenced = FENCED_BLOCK.exec(text);
  const span = braceSpan(fenced ? fenced[1]! : text);
  if (span === null) throw new Error('Model did not return JSON.');
  const value: unknown = JSON.parse(span);
  if (!isJsonRecord(value)) throw new Error('Model returned invalid JSON payload.');
  return value;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The object between `<tag>` and `</tag>`, else in a json-fenced block, else between braces. */
export function extractTaggedJson(text: string, tag: string): Record<string, unknown> {
  const name = escapeRegExp(tag);
  const tagged = new RegExp(`<${name}>([\\s\\S]*?)</${name}>`, 'i').exec(text);
  const candidate = tagged
    ? tagged[1]!.trim()
    : (FENCED_JSON_BLOCK.exec(text)?.[1]?.trim() ?? braceSpan(text));
  if (!candidate) throw new Error('No JSON object found.');
  const value: unknown = JSON.parse(candidate);
  if (!isJsonRecord(value)) throw new Error('No JSON object found.');
  return value;
}
