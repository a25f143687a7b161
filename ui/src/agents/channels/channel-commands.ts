// The backend's channel commands and events, as the interface sees them.
export const CHANNEL_STATUS_EVENT = 'tarn:channel-status';
export const CHANNEL_MESSAGE_EVENT = 'tarn:channel-message';
export const WHATSAPP_QR_EVENT = 'tarn:whatsapp-qr';
/** Its payload is the code alone, as a JSON string. */
export const WHATSAPP_PAIRING_CODE_EVENT = 'tarn:whatsapp-pairing-code';

/** A running connection as the backend reports it. */
export interface LiveChannel {
  id: string;
  name: string;
  platform: string;
  connected: boolean;
  bot_name: string | null;
  error: string | null;
}

export type ChannelStatusEvent = LiveChannel;

/** One routed chat message (approval commands included). */
export interface ChannelMessageEvent {
  channel_id: string;
  platform: string;
  chat_id: string;
  sender: string;
  sender_name: string;
  prompt: string;
  mentioned_bot: boolean;
  is_self_chat: boolean;
  /** The chat's agents' sender groups kept the sender out: shown to the owner, never answered. */
  refused?: boolean;
}

/** The code a WhatsApp connection waiting to pair shows as a QR code. */
export interface WhatsAppQrEvent {
  channel_id: string;
  code: string;
}

declare module '../../lib/commands' {
  interface BackendCommands {
    list_channels: { args: void; result: LiveChannel[] };
    connect_channel: {
      args: {
        id: string;
        name: string;
        platform: string;
        token: string;
        triggerWord: string;
        allowPairing?: boolean;
      };
      result: LiveChannel;
    };
    disconnect_channel: { args: { id: string }; result: unknown };
    logout_whatsapp_channel: { args: { id: string; forget?: boolean }; result: unknown };
  }
}
