// A streaming answer's text as it is safe to show: a last line holding only a list marker ("-",
// "- ", "1.") is left out until its item's text arrives, since under a paragraph a lone "-"
// reads as a heading underline.
const OPEN_LIST_MARKER = /\n[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]*$/;

export function partialText(text: string): string {
  return text.replace(OPEN_LIST_MARKER, '\n');
}
