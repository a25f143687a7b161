// Syntax highlighting of code blocks. Loaded on demand, and each grammar and theme again on
// first use, so none of them weighs on the main bundle.
import { createHighlighterCore, type HighlighterCore } from 'shiki/core';
import { createJavaScriptRegexEngine } from 'shiki/engine/javascript';
import { bundledLanguages } from 'shiki/langs';
import { bundledThemes } from 'shiki/themes';

export const LIGHT_THEME = 'github-light';
export const DARK_THEME = 'github-dark';

let highlighter: Promise<HighlighterCore> | null = null;
const loadingLanguages = new Map<string, Promise<void>>();

function highlighterCore(): Promise<HighlighterCore> {
  highlighter ??= createHighlighterCore({
    themes: [bundledThemes[LIGHT_THEME](), bundledThemes[DARK_THEME]()],
    langs: [],
    engine: createJavaScriptRegexEngine({ forgiving: true }),
  });
  return highlighter;
}

function languageLoader(language: string) {
  const key = language.trim().toLowerCase() as keyof typeof bundledLanguages;
  return Object.hasOwn(bundledLanguages, key) ? { key, load: bundledLanguages[key] } : null;
}

/** The block as HTML with both colour themes, or null for an unknown language. */
export async function highlightCode(code: string, language: string): Promise<string | null> {
  const loader = languageLoader(language);
  if (!loader) return null;
  const core = await highlighterCore();
  if (!core.getLoadedLanguages().includes(loader.key)) {
    let loading = loadingLanguages.get(loader.key);
    if (!loading) {
      loading = core.loadLanguage(loader.load());
      loadingLanguages.set(loader.key, loading);
    }
    await loading;
  }
  return core.codeToHtml(code, {
    lang: loader.key,
    themes: { light: LIGHT_THEME, dark: DARK_THEME },
    defaultColor: 'light',
  });
}
