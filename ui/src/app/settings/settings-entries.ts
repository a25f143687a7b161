// What the settings navigation and search offer: one entry per section (and for the app's
// updates), each with the line that says what is there.

export interface SettingsEntry {
  title: string;
  description: string;
  /** The `aria-label` of the section or subsection it leads to. */
  target: string;
}

export const SETTINGS_ENTRIES: readonly SettingsEntry[] = [
  { title: 'General', description: 'Theme, font size, sending and the default working style.', target: 'General' },
  { title: 'App updates', description: 'Check for and install new versions of Vesk Tarn.', target: 'App updates' },
  { title: 'Cloud', description: 'Cloud features and connected devices.', target: 'Cloud' },
  { title: 'Remote Computers', description: 'Use chats, files, and tools from another computer you trust.', target: 'Remote Computers' },
  { title: 'Providers', description: 'The model providers and their keys.', target: 'Providers' },
  { title: 'Model Assignments', description: 'Which model does which background job.', target: 'Model Assignments' },
  { title: 'Rules', description: 'Standing instructions for every chat.', target: 'Rules' },
  {
    title: 'Remote Routes',
    description: 'Reusable places where agents can respond from Discord, Telegram, or WhatsApp.',
    target: 'Remote Routes',
  },
  { title: 'Security', description: 'Control access, permissions, and file system boundaries.', target: 'Security' },
  { title: 'Usage Stats', description: 'Tokens and requests by provider and model.', target: 'Usage Stats' },
  { title: 'Local AI', description: 'Models that run on this computer.', target: 'Local AI' },
  { title: 'Tools', description: 'The tools agents may use.', target: 'Tools' },
  { title: 'MCP servers', description: 'Outside servers that lend their tools to chats.', target: 'MCP servers' },
  { title: 'Local MCP server', description: 'Let other apps on this computer use Vesk Tarn.', target: 'Local MCP server' },
  { title: 'Managed services', description: 'Services Vesk Tarn installs and runs for you.', target: 'Managed services' },
  { title: 'Data Protection', description: 'Redact personal data on this device before it is sent.', target: 'Data Protection' },
];

/** The entries whose title or description holds every word of `query`, without case. */
export function matchingEntries(entries: readonly SettingsEntry[], query: string): SettingsEntry[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return entries.filter((entry) => {
    const text = `${entry.title} ${entry.description}`.toLowerCase();
    return words.every((word) => text.includes(word));
  });
}
