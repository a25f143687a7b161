// A reader-mode view of an HTML page: its title, description and main content as Markdown.

export interface PageContent {
  title: string;
  description: string;
  markdown: string;
}

const SKIPPED = new Set([
  'script', 'style', 'noscript', 'template', 'svg', 'canvas', 'iframe', 'nav', 'header', 'footer',
  'aside', 'form', 'button', 'select', 'input', 'textarea', 'head',
]);
const BLOCKS = new Set(['p', 'div', 'section', 'article', 'main', 'table', 'tr', 'ul', 'ol', 'figure', 'dl']);
const MAX_DEPTH = 200;

function metaContent(document: Document, names: string[]): string {
  for (const name of names) {
    const meta = document.querySelector(`meta[name="${name}" i], meta[property="${name}" i]`);
    const content = meta?.getAttribute('content')?.trim();
    if (content) return content;
  }
  return '';
}

function squash(text: string): string {
  return text.replace(/\s+/g, ' ');
}

function inline(node: Node, depth: number): string {
  if (node.nodeType === Node.TEXT_NODE) return squash(node.textContent ?? '');
  if (node.nodeType !== Node.ELEMENT_NODE || depth > MAX_DEPTH) return '';
  const element = node as Element;
  const tag = element.tagName.toLowerCase();
  if (SKIPPED.has(tag)) return '';
  const inner = () => [...element.childNodes].map((child) => inline(child, depth + 1)).join('');
  switch (tag) {
    case 'br':
      return '\n';
    case 'strong':
    case 'b':
      return `**${inner().trim()}**`;
    case 'em':
    case 'i':
      return `*${inner().trim()}*`;
    case 'code':
      return `\`${element.textContent ?? ''}\``;
    case 'a': {
      const text = inner().trim();
      const href = element.getAttribute('href');
      return href && text ? `[${text}](${href})` : text;
    }
    case 'img':
      return '';
    default:
      return blockText(element, depth);
  }
}

function blockText(element: Element, depth: number): string {
  const tag = element.tagName.toLowerCase();
  const children = () =>
    [...element.childNodes].map((child) => inline(child, depth + 1)).join('');
  const heading = /^h([1-6])$/.exec(tag);
  if (heading) return `\n\n${'#'.repeat(Number(heading[1]))} ${children().trim()}\n\n`;
  if (tag === 'li') return `\n- ${children().trim()}`;
  if (tag === 'pre') return `\n\n\`\`\`\n${element.textContent ?? ''}\n\`\`\`\n\n`;
  if (tag === 'blockquote') return `\n\n> ${children().trim()}\n\n`;
  if (BLOCKS.has(tag)) return `\n\n${children()}\n\n`;
  return children();
}

function tidy(markdown: string): string {
  return markdown
    .split('\n')
    .map((line) => line.replace(/[ \t]+$/g, '').replace(/^[ \t]+(?=\S)/, ''))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/** The page's title, description and the Markdown of its article, main part or body. */
export function extractPageContent(html: string): PageContent {
  const document = new DOMParser().parseFromString(html, 'text/html');
  const title = metaContent(document, ['og:title']) || document.title.trim();
  const description = metaContent(document, ['description', 'og:description']);
  const root = document.querySelector('article') ?? document.querySelector('main') ?? document.body;
  return { title, description, markdown: root ? tidy(blockText(root, 0)) : '' };
}

/** The text of the page's body, for pages the extractor cannot read. */
export function bodyText(html: string): string {
  const document = new DOMParser().parseFromString(html, 'text/html');
  return document.body?.textContent ?? '';
}
