// Update detection over catalogue versions.

interface ParsedVersion {
  numbers: number[];
  pre: string[];
}

function parse(version: string): ParsedVersion {
  const bare = version.trim().replace(/^v/i, '').split('+')[0] ?? '';
  const dash = bare.indexOf('-');
  const main = dash === -1 ? bare : bare.slice(0, dash);
  const pre = dash === -1 ? [] : bare.slice(dash + 1).split('.');
  return { numbers: main.split('.').map((part) => Number.parseInt(part, 10) || 0), pre };
}

function comparePre(a: string[], b: string[]): number {
  if (a.length === 0 || b.length === 0) return b.length - a.length;
  for (let index = 0; index < Math.min(a.length, b.length); index += 1) {
    const left = a[index]!;
    const right = b[index]!;
    const leftNumber = /^\d+$/.test(left);
    const rightNumber = /^\d+$/.test(right);
    if (leftNumber && rightNumber && Number(left) !== Number(right)) return Number(left) - Number(right);
    if (leftNumber !== rightNumber) return leftNumber ? -1 : 1;
    if (!leftNumber && left !== right) return left < right ? -1 : 1;
  }
  return a.length - b.length;
}

/** Negative when `a` is older than `b`, positive when newer, 0 when the same. */
export function compareVersions(a: string, b: string): number {
  const left = parse(a);
  const right = parse(b);
  for (let index = 0; index < Math.max(left.numbers.length, right.numbers.length); index += 1) {
    const difference = (left.numbers[index] ?? 0) - (right.numbers[index] ?? 0);
    if (difference !== 0) return Math.sign(difference);
  }
  return Math.sign(comparePre(left.pre, right.pre));
}
