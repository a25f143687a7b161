// What the text after "/goal" asks for.

export type GoalCommand =
  | { kind: 'status' }
  | { kind: 'pause' }
  | { kind: 'resume' }
  | { kind: 'clear' }
  | { kind: 'limit'; maxTurns: number }
  | { kind: 'set'; goal: string }
  | { kind: 'invalid'; error: string };

const LIMIT_USAGE = 'Use /goal limit <turns>.';
const LIMIT_NOT_WHOLE = 'Goal limit must be a positive whole number.';
const LIMIT_ZERO = 'Goal limit must be at least 1 turn.';

export function parseGoalCommand(args: string): GoalCommand {
  const text = args.trim();
  const [first = '', ...rest] = text.split(/\s+/);
  const word = first.toLowerCase();
  if (text === '' || (word === 'status' && rest.length === 0)) return { kind: 'status' };
  if (rest.length === 0) {
    if (word === 'pause') return { kind: 'pause' };
    if (word === 'resume') return { kind: 'resume' };
    if (word === 'clear' || word === 'stop' || word === 'done') return { kind: 'clear' };
  }
  if (word === 'limit') {
    if (rest.length === 0) return { kind: 'invalid', error: LIMIT_USAGE };
    const value = rest.join(' ');
    if (!/^\d+$/.test(value)) return { kind: 'invalid', error: LIMIT_NOT_WHOLE };
    const maxTurns = Number(value);
    if (maxTurns < 1) return { kind: 'invalid', error: LIMIT_ZERO };
    return { kind: 'limit', maxTurns };
  }
  return { kind: 'set', goal: text };
}
