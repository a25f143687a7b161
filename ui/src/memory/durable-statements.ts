// Rules and decisions a user states outright for the folder ("durable rules: …", "we explicitly
// adopt …"), split into one statement each.

export interface DurableStatement {
  kind: 'constraint' | 'decision';
  value: string;
}

const TRIGGER =
  /\b(?:durable decisions|durable rules|folder should remember|remember this for the folder|we explicitly adopt)\b\s*(?::|-|\bthat\b)?/i;
const LEADING_PHRASE = /^(?:these )?durable (?:decisions|rules)\b\s*[:-]?/i;
const LEADING_FOLDER = /^for (?:this )?[^:]{0,80}?\bfolder\s*:/i;
const PIECE_BREAK = /; |\. (?=\p{Lu})/u;
const TRAILING_STOPS = /[.\u3002]+$/u;
const INSTRUCTION = /^(?:reply|respond|answer|summarise|summarize)\b/i;
const CONSTRAINT_WORDS =
  /\b(?:should|must|only|never|avoid|require|requires|required|do not|not automatically)\b/i;
const MIN_LENGTH = 24;

/** The statements after the first durable-memory phrase of the text; none without one. */
export function durableStatements(userText: string): DurableStatement[] {
  const text = userText.replace(/\s+/g, ' ').trim();
  const match = TRIGGER.exec(text);
  if (!match) return [];
  const rest = text
    .slice(match.index + match[0].length)
    .trim()
    .replace(LEADING_PHRASE, '')
    .trim()
    .replace(LEADING_FOLDER, '')
    .trim();
  if (rest.length < MIN_LENGTH) return [];
  return rest
    .split(PIECE_BREAK)
    .map((piece) => piece.trim().replace(TRAILING_STOPS, '').trim())
    .filter((piece) => piece.length >= MIN_LENGTH && !INSTRUCTION.test(piece))
    .map((value) => ({ kind: CONSTRAINT_WORDS.test(value) ? 'constraint' : 'decision', value }));
}
