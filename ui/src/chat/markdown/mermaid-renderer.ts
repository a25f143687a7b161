// Diagrams of "mermaid" fences, drawn by a library that loads on the first diagram.
import type { MermaidConfig } from 'mermaid';

type Mermaid = (typeof import('mermaid'))['default'];

let loaded: Promise<Mermaid> | null = null;
let counter = 0;

function mermaidLibrary(dark: boolean): Promise<Mermaid> {
  loaded ??= import('mermaid').then(({ default: mermaid }) => {
    const config: MermaidConfig = {
      startOnLoad: false,
      securityLevel: 'strict',
      theme: dark ? 'dark' : 'default',
    };
    mermaid.initialize(config);
    return mermaid;
  });
  return loaded;
}

/** The diagram as SVG markup; rejects with the parser's message for a broken diagram. */
export async function renderMermaid(source: string, dark: boolean): Promise<string> {
  const mermaid = await mermaidLibrary(dark);
  counter += 1;
  const { svg } = await mermaid.render(`vesk-mermaid-${counter}`, source);
  return svg;
}
