// Logs and activity never keep secrets: sensitive keys lose their values and sizes are bounded.
const SENSITIVE_KEY = /authorization|api[_-]?key|password|secret|token/i;
const MAX_DEPTH = 4;
const MAX_ARRAY = 50;

export function redact(value: unknown, maxString: number, cut: (text: string, limit: number) => string, depth = 0): unknown {
  if (typeof value === 'string') return cut(value, maxString);
  if (Array.isArray(value)) {
    if (depth >= MAX_DEPTH) return [];
    return value.slice(0, MAX_ARRAY).map((item) => redact(item, maxString, cut, depth + 1));
  }
  if (typeof value === 'object' && value !== null) {
    if (depth >= MAX_DEPTH) return {};
    const result: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) {
      result[key] = SENSITIVE_KEY.test(key) ? '[redacted]' : redact(item, maxString, cut, depth + 1);
    }
    return result;
  }
  return value === undefined ? null : value;
}
