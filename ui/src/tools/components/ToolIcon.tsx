// A tool's icon drawn as an outline in the text colour, so it needs no emoji font.
import { toolIconKind, type ToolIconKind } from './approval-summary';

// Each icon's strokes on a 24 × 24 grid.
const STROKES: Record<ToolIconKind, readonly string[]> = {
  terminal: [
    'M5 4h14a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z',
    'M7 9l3 3-3 3M12 15h5',
  ],
  file: ['M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z', 'M14 3v5h5M9 13h6M9 17h6'],
  web: [
    'M3 12a9 9 0 1 0 18 0a9 9 0 1 0-18 0',
    'M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18',
  ],
  history: ['M3 12a9 9 0 1 0 3-6.7L3 8', 'M3 3v5h5M12 7v5l3 3'],
  tool: [
    'M14.7 6.3a4 4 0 0 0-5.4 5.1L3.6 17.1a1.4 1.4 0 0 0 2 2l5.7-5.7a4 4 0 0 0 5.1-5.4l-2.6 2.6-2-.6-.6-2z',
  ],
};

export function ToolIcon({ toolName }: { toolName: string }) {
  const kind = toolIconKind(toolName);
  return (
    <svg
      className="tool-icon"
      data-icon={kind}
      viewBox="0 0 24 24"
      width="1em"
      height="1em"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {STROKES[kind].map((stroke) => (
        <path key={stroke} d={stroke} />
      ))}
    </svg>
  );
}
