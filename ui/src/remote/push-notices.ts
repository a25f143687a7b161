// Push notifications to a phone about its turns: what each says, and each sent at most once.
import type { PushKind, PushNotice } from './turn-stream';

const TEXTS: Record<PushKind, { title: string; fallback: string }> = {
  completed: { title: 'Your agent finished', fallback: 'The task you started is done.' },
  failed: { title: 'Your agent hit a problem', fallback: 'Open the chat to see what happened.' },
  approval: { title: 'Your agent needs a decision', fallback: 'Approve or deny to keep it moving.' },
  clarification: { title: 'Your agent has a question', fallback: 'Answer to keep it moving.' },
};
const MAX_BODY = 140;
const REMEMBERED_KEYS = 500;

export interface NotifyBody {
  title: string;
  body: string;
  mobileDeviceId: string;
  data?: { conversationId?: string; kind?: PushKind };
}

/** The request body of a notice; white space collapsed and cut to 140 characters. */
export function notifyBody(notice: PushNotice): NotifyBody {
  const texts = TEXTS[notice.kind];
  const detail = (notice.detail ?? '').replace(/\s+/g, ' ').trim();
  const text = detail || texts.fallback;
  const chars = [...text];
  const body = chars.length > MAX_BODY ? `${chars.slice(0, MAX_BODY - 1).join('')}…` : text;
  const data: NotifyBody['data'] = { kind: notice.kind };
  if (notice.conversationId) data.conversationId = notice.conversationId;
  return { title: texts.title, body, mobileDeviceId: notice.deviceId, data };
}

/** Remembers the last 500 keys sent; `first` is true only the first time a key is seen. */
export class SentNoticeKeys {
  private readonly keys = new Set<string>();

  first(key: string): boolean {
    if (this.keys.has(key)) return false;
    this.keys.add(key);
    if (this.keys.size > REMEMBERED_KEYS) this.keys.delete(this.keys.values().next().value!);
    return true;
  }
}
