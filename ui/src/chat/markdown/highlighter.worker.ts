// Highlights code blocks off the window's thread: grammars compile and code tokenizes here.
import { highlightCode } from './highlighter';

interface HighlightRequest {
  id: number;
  code: string;
  language: string;
}

self.onmessage = (event: MessageEvent<HighlightRequest>) => {
  const { id, code, language } = event.data;
  highlightCode(code, language).then(
    (html) => self.postMessage({ id, html }),
    () => self.postMessage({ id, html: null }),
  );
};
