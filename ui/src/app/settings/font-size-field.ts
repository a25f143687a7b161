// The font-size field keeps what is typed and clamps only when the value is committed.
import { clampFontSize } from '../../data/settings-values';

/** The size a typed text commits to: the clamped number, or the current size when it is none. */
export function committedFontSize(typed: string, current: number): number {
  const size = Number(typed);
  return typed.trim() !== '' && Number.isFinite(size) ? clampFontSize(size) : current;
}
