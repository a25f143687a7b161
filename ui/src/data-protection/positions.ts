// The backend counts span positions in UTF-8 bytes, the page in UTF-16 code units.
import type { DataProtectionSpan } from './commands';

function utf8Length(codePoint: number): number {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

/**
 * The spans with byte offsets of `text` turned into UTF-16 offsets. An offset inside a character
 * moves to that character's end; one past the text stops at its end.
 */
export function spansInUtf16(text: string, spans: readonly DataProtectionSpan[]): DataProtectionSpan[] {
  // Byte offset of each character boundary, paired with its UTF-16 offset.
  const bytes: number[] = [0];
  const units: number[] = [0];
  let byte = 0;
  for (let unit = 0; unit < text.length; ) {
    const codePoint = text.codePointAt(unit)!;
    byte += utf8Length(codePoint);
    unit += codePoint > 0xffff ? 2 : 1;
    bytes.push(byte);
    units.push(unit);
  }
  const toUnit = (offset: number): number => {
    let low = 0;
    let high = bytes.length - 1;
    if (offset >= bytes[high]!) return units[high]!;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (bytes[middle]! < offset) low = middle + 1;
      else high = middle;
    }
    return units[low]!;
  };
  return spans.map((span) => ({ ...span, start: toUnit(span.start), end: toUnit(span.end) }));
}
