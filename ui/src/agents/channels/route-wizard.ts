// The route wizard's draft and the rule for each step's "Continue".
import { ANYONE_GROUP_ID } from '../../data/sender-groups';
import type { RouteInput } from './channels-store';
import { defaultRouteName, type ChannelConnection } from './route-rules';

/** `own` is WhatsApp's own chat: only the self chat reaches an agent there, so it stays open. */
export type RouteAccess = 'anyone' | 'own' | 'restrict';

interface AccessChoice {
  access: RouteAccess;
  label: string;
  hint: string;
}

const ACCESS_CHOICES: readonly AccessChoice[] = [
  {
    access: 'anyone',
    label: 'Anyone in this chat',
    hint: 'Keep setup simple. Anyone in the selected chat can reach the agent through this route.',
  },
  {
    access: 'own',
    label: 'Your own WhatsApp contact',
    hint: 'Only messages sent to your own WhatsApp contact can reach the agent through this route.',
  },
  { access: 'restrict', label: 'Restrict access', hint: 'Allowed groups' },
];

/** The access choices the platform offers; the own contact is WhatsApp's alone. */
export function accessChoices(platform: string | null): readonly AccessChoice[] {
  return ACCESS_CHOICES.filter((choice) => choice.access !== 'own' || platform === 'whatsapp');
}

export interface RouteWizardDraft {
  step: number;
  platform: string | null;
  connectionId: string | null;
  address: string;
  triggerWord: string;
  access: RouteAccess;
  groupIds: string[];
  name: string;
}

export const ROUTE_WIZARD_STEPS = [
  {
    title: 'Where should this route live?',
    hint: 'Pick the messaging app first. Everything else follows from that.',
  },
  { title: 'Choose or connect an account', hint: 'Use an existing connection or connect a new one here.' },
  { title: 'Choose the destination', hint: 'Save the chat or channel ID and optional trigger phrase.' },
  {
    title: 'Choose who can use it',
    hint: 'Start open to the chat, or limit this route to saved sender groups.',
  },
  { title: 'Name and save the route', hint: 'Give it a clear name so it is easy to pick later.' },
] as const;

export function emptyRouteDraft(): RouteWizardDraft {
  return {
    step: 0,
    platform: null,
    connectionId: null,
    address: '',
    triggerWord: '',
    access: 'anyone',
    groupIds: [],
    name: '',
  };
}

/** A new platform clears everything chosen after it. */
export function choosePlatform(draft: RouteWizardDraft, platform: string): RouteWizardDraft {
  if (draft.platform === platform) return draft;
  return { ...emptyRouteDraft(), step: draft.step, platform, name: draft.name };
}

/** The connection the step preselects: the route's own, else the first connected, else the first. */
export function preselectedConnection(
  draft: RouteWizardDraft,
  connections: readonly ChannelConnection[],
): string | null {
  const mine = connections.filter((connection) => connection.platform === draft.platform);
  if (draft.connectionId && mine.some((connection) => connection.id === draft.connectionId)) {
    return draft.connectionId;
  }
  return (mine.find((connection) => connection.connected) ?? mine[0])?.id ?? null;
}

export function canContinue(
  draft: RouteWizardDraft,
  connections: readonly ChannelConnection[],
): boolean {
  switch (draft.step) {
    case 0:
      return draft.platform !== null;
    case 1:
      return connections.some((c) => c.id === draft.connectionId && c.connected);
    case 2:
      return draft.address.trim() !== '';
    case 3:
      return draft.access !== 'restrict' || draft.groupIds.length > 0;
    default:
      return draft.name.trim() !== '';
  }
}

/** Moves on; the last step starts with the default name when none was given. */
export function nextStep(
  draft: RouteWizardDraft,
  connections: readonly ChannelConnection[],
): RouteWizardDraft {
  const step = draft.step + 1;
  if (step !== ROUTE_WIZARD_STEPS.length - 1 || draft.name.trim()) return { ...draft, step };
  const connection = connections.find((candidate) => candidate.id === draft.connectionId) ?? null;
  return { ...draft, step, name: defaultRouteName(draft.platform ?? '', draft.address, connection) };
}

export function routeInputOf(draft: RouteWizardDraft): RouteInput {
  return {
    name: draft.name.trim(),
    channelId: draft.connectionId ?? '',
    platform: draft.platform ?? '',
    address: draft.address.trim(),
    triggerWord: draft.triggerWord.trim() || null,
    senderGroupIds: draft.access === 'restrict' ? draft.groupIds : [ANYONE_GROUP_ID],
  };
}
