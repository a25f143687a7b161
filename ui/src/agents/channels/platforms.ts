// The chat platforms a connection can use, with the texts the screens show for each.
export type ChannelPlatform = 'discord' | 'telegram' | 'whatsapp' | 'vesk_mobile';

export interface PlatformInfo {
  id: ChannelPlatform;
  label: string;
  /** The token field's label; null for platforms without a token. */
  tokenLabel: string | null;
  defaultConnectionName: string;
  addressHint: string;
  setupHint: string;
  senderHint: string | null;
  steps: readonly string[];
  /** The button that adds a connection; it is the one the steps name. */
  createLabel: string;
}

export const PLATFORMS: readonly PlatformInfo[] = [
  {
    id: 'discord',
    label: 'Discord',
    tokenLabel: 'Bot Token',
    defaultConnectionName: 'Discord Bot',
    addressHint: 'Channel ID (right-click → Copy Channel ID)',
    setupHint: 'Connect a Discord Bot Token so agents can respond in channels',
    senderHint: 'Right-click user → Copy User ID',
    steps: [
      'Create an application in the Discord Developer Portal',
      'Under Bot, reset the token and copy it',
      'Turn on the Message Content intent',
      'Invite the bot to your server with the bot scope',
    ],
    createLabel: 'Create new',
  },
  {
    id: 'telegram',
    label: 'Telegram',
    tokenLabel: 'Bot Token',
    defaultConnectionName: 'Telegram Bot',
    addressHint: 'Chat ID (send /chatid to the bot)',
    setupHint: 'Create a Telegram bot via @BotFather so agents can respond',
    senderHint: 'Telegram user ID (numeric)',
    steps: [
      'Open Telegram → message @BotFather',
      'Send /newbot and follow the prompts',
      'Copy the token it gives you',
    ],
    createLabel: 'Create new',
  },
  {
    id: 'whatsapp',
    label: 'WhatsApp',
    tokenLabel: null,
    defaultConnectionName: 'WhatsApp',
    addressHint: 'Chat JID',
    setupHint: 'Scan a QR code to connect your WhatsApp',
    senderHint: 'Phone number / JID',
    steps: [
      'Click Show QR Code below',
      'Scan the QR code with WhatsApp on your phone',
      'Messages will be relayed to Vesk Tarn',
    ],
    createLabel: 'Show QR Code',
  },
  {
    id: 'vesk_mobile',
    label: 'Vesk Tarn Go',
    tokenLabel: null,
    defaultConnectionName: 'Vesk Tarn Go',
    addressHint: 'Mobile route (for example: all-devices)',
    setupHint: 'Let paired Vesk Tarn Go clients chat with this agent',
    senderHint: null,
    steps: [
      'Open Settings → Cloud → Vesk Tarn Go and enable remote access',
      'Pair the phone using the QR code',
      'Choose Vesk Tarn Go when setting up agent reachability',
    ],
    createLabel: 'Create new',
  },
];

/** The platforms remote routes use. */
export const ROUTE_PLATFORMS = PLATFORMS.filter((platform) => platform.id !== 'vesk_mobile');
export const ROUTE_PLATFORM_IDS: ReadonlySet<string> = new Set(ROUTE_PLATFORMS.map((p) => p.id));

export function platformInfo(platform: string): PlatformInfo | null {
  return PLATFORMS.find((candidate) => candidate.id === platform) ?? null;
}

export function needsToken(platform: string): boolean {
  return platformInfo(platform)?.tokenLabel != null;
}
