// The letters a catalogue card shows when its entry has no icon image.

export function entryInitials(name: string): string {
  const words = name.replace(/[^\p{L}\p{N}]+/gu, ' ').trim().split(' ').filter(Boolean);
  const letters = words.slice(0, 2).map((word) => Array.from(word)[0]!.toUpperCase()).join('');
  return letters === '' ? 'EX' : letters;
}
