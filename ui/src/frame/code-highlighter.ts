// Colours for code blocks of the assistant's answers. The highlighter runs its grammars with
// JavaScript's own regular expressions (the page's policy allows no WebAssembly compiling
// and no eval); it and each grammar are loaded on first use. Languages it does not know are
// shown plain.
import type { HighlighterCore, ThemedToken } from 'shiki/core';

const grammars: Record<string, () => Promise<unknown>> = {
  json: () => import('shiki/langs/json.mjs'),
  xml: () => import('shiki/langs/xml.mjs'),
  sql: () => import('shiki/langs/sql.mjs'),
  javascript: () => import('shiki/langs/javascript.mjs'),
  typescript: () => import('shiki/langs/typescript.mjs'),
  python: () => import('shiki/langs/python.mjs'),
  shellscript: () => import('shiki/langs/shellscript.mjs'),
  csv: () => import('shiki/langs/csv.mjs'),
  markdown: () => import('shiki/langs/markdown.mjs'),
  html: () => import('shiki/langs/html.mjs'),
};

const aliases: Record<string, string> = { js: 'javascript', ts: 'typescript', py: 'python', sh: 'shellscript', bash: 'shellscript', shell: 'shellscript', md: 'markdown', tdl: 'xml' };

export const codeTheme = 'github-light';

let highlighter: Promise<HighlighterCore> | null = null;
const loaded = new Map<string, Promise<boolean>>();

function core(): Promise<HighlighterCore> {
  highlighter ??= (async () => {
    const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([import('shiki/core'), import('shiki/engine/javascript')]);
    return createHighlighterCore({ themes: [import('shiki/themes/github-light.mjs')], langs: [], engine: createJavaScriptRegexEngine() });
  })();
  return highlighter;
}

export function languageOf(name: string | undefined): string | null {
  if (!name) return null;
  const lower = name.toLowerCase();
  const language = Object.hasOwn(aliases, lower) ? aliases[lower]! : lower;
  return Object.hasOwn(grammars, language) ? language : null;
}

// The code's lines as coloured tokens, or null when the language is not known.
export async function highlightCode(code: string, name: string | undefined): Promise<ThemedToken[][] | null> {
  const language = languageOf(name);
  if (language === null) return null;
  const shiki = await core();
  let ready = loaded.get(language);
  if (!ready) {
    ready = grammars[language]!()
      .then(async (module) => {
        await shiki.loadLanguage((module as { default: Parameters<HighlighterCore['loadLanguage']>[0] }).default);
        return true;
      })
      .catch((failure: unknown) => {
        console.warn('[chat] could not load the grammar', language, failure);
        return false;
      });
    loaded.set(language, ready);
  }
  if (!(await ready)) return null;
  return shiki.codeToTokensBase(code, { lang: language, theme: codeTheme });
}
