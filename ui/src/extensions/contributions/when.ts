// Visibility expressions of contributions: alternatives joined by "||", each a conjunction of terms
// joined by "&&"; a term is a keyword or a comparison, and every leading "!" inverts it.

export interface WhenFacts {
  chatActive: boolean;
  chatHasMessages: boolean;
  messageRole: 'user' | 'assistant' | 'tool' | null;
  composerCanEdit: boolean;
  composerHasText: boolean;
  composerFocused: boolean;
  composerHasSelection: boolean;
  workspaceOpen: boolean;
  view: string;
}

const COMPARISON = /^([A-Za-z.]+)\s*(==|!=)\s*(?:"([A-Za-z0-9_-]*)"|'([A-Za-z0-9_-]*)'|([A-Za-z0-9_-]*))$/;
const CACHE_LIMIT = 512;

type Term = (facts: WhenFacts) => boolean;
const cache = new Map<string, Parsed>();

function keyword(word: string): Term {
  switch (word) {
    case 'true':
    case 'always':
      return () => true;
    case 'chat.active':
    case 'chat.hasConversation':
      return (facts) => facts.chatActive;
    case 'chat.empty':
      return (facts) => facts.chatActive && !facts.chatHasMessages;
    case 'chat.hasMessages':
      return (facts) => facts.chatHasMessages;
    case 'message.active':
    case 'message.exists':
      return (facts) => facts.messageRole !== null;
    case 'message.assistant':
    case 'message.user':
    case 'message.tool':
      return (facts) => facts.messageRole === word.slice('message.'.length);
    case 'composer.canEdit':
      return (facts) => facts.composerCanEdit;
    case 'composer.hasText':
      return (facts) => facts.composerHasText;
    case 'composer.empty':
      return (facts) => !facts.composerHasText;
    case 'composer.focused':
      return (facts) => facts.composerFocused;
    case 'composer.hasSelection':
      return (facts) => facts.composerHasSelection;
    case 'workspace.open':
    case 'workspace.active':
      return (facts) => facts.workspaceOpen;
    default:
      return () => false;
  }
}

function comparisonKey(key: string): ((facts: WhenFacts) => string) | null {
  switch (key) {
    case 'message.role':
      return (facts) => facts.messageRole ?? '';
    case 'view':
    case 'app.view':
    case 'currentView':
      return (facts) => facts.view;
    case 'composer.state':
      return (facts) => (facts.composerHasText ? 'hasText' : 'empty');
    default:
      return null;
  }
}

function term(raw: string): Term {
  let text = raw.trim();
  let inverted = false;
  while (text.startsWith('!')) {
    inverted = !inverted;
    text = text.slice(1).trim();
  }
  let base: Term;
  const match = COMPARISON.exec(text);
  if (match) {
    const read = comparisonKey(match[1] as string);
    const value = match[3] ?? match[4] ?? match[5] ?? '';
    base = read ? (match[2] === '==' ? (facts) => read(facts) === value : (facts) => read(facts) !== value) : () => false;
  } else base = keyword(text);
  return inverted ? (facts) => !base(facts) : base;
}

interface Parsed {
  holds: Term;
  terms: readonly Term[];
}

function parse(expression: string): Parsed {
  const alternatives = expression.split('||').map((alternative) => alternative.split('&&').map(term));
  return { holds: (facts) => alternatives.some((terms) => terms.every((check) => check(facts))), terms: alternatives.flat() };
}

function parsed(text: string): Parsed {
  let found = cache.get(text);
  if (!found) {
    if (cache.size >= CACHE_LIMIT) cache.clear();
    found = parse(text);
    cache.set(text, found);
  }
  return found;
}

/** Whether an item with the expression shows; an empty expression always does. */
export function whenHolds(expression: string | undefined, facts: WhenFacts): boolean {
  const text = expression?.trim() ?? '';
  return text === '' || parsed(text).holds(facts);
}

/** The facts the expression can read: every term is asked on its own, so none hides behind another. */
export function factsRead(expression: string | undefined): ReadonlySet<keyof WhenFacts> {
  const text = expression?.trim() ?? '';
  const read = new Set<keyof WhenFacts>();
  if (text === '') return read;
  // Every fact reads as true, so that a term checking two facts reaches the second.
  const recorder = new Proxy({} as WhenFacts, {
    get: (_target, key) => {
      read.add(key as keyof WhenFacts);
      return true;
    },
  });
  for (const check of parsed(text).terms) check(recorder);
  return read;
}
