// "Build with chat": a new chat whose composer holds a prompt asking the assistant to build an
// extension with its create-extension skill, optionally starting from one of ten ideas.
import { chatRuntime, useComposerDrafts } from '../agent';
import { useConversationsStore } from '../data/conversations-store';

export interface BuildIdea {
  id: string;
  title: string;
  prompt: string;
}

export const BUILD_PROMPT = [
  'Use your create-extension skill to build a Vesk Tarn extension with me.',
  'Start by asking me what the extension should do.',
  'Then follow the skill step by step until you have a packaged ZIP I can install to test it, and declare a package icon in the manifest.',
  "If you don't have the create-extension skill, tell me so instead of guessing.",
].join(' ');

export const IDEA_LEAD = 'I already picked an idea, so start from this instead of asking what to build: ';

export const BUILD_IDEAS: readonly BuildIdea[] = [
  { id: 'standup', title: 'Standup notes', prompt: "A command that turns what I worked on in today's chats into three short standup bullets." },
  { id: 'focus-theme', title: 'Focus theme', prompt: 'A calm dark theme with a setting for its accent colour.' },
  { id: 'word-count', title: 'Word count', prompt: "A status bar pill that shows how many words the composer's text has." },
  { id: 'snippets', title: 'Snippets', prompt: 'A slash command that inserts text snippets I save in its settings.' },
  { id: 'reading-list', title: 'Reading list', prompt: 'A drawer that keeps the links I save from chats, with a button to remove each.' },
  { id: 'release-notes', title: 'Release notes', prompt: "A command that drafts release notes from the open chat's messages." },
  { id: 'translate', title: 'Translate answer', prompt: 'A command that translates the last answer into a language chosen in its settings.' },
  { id: 'weekly-review', title: 'Weekly review', prompt: "A task type that summarises the week's chats every Friday." },
  { id: 'timer', title: 'Focus timer', prompt: 'A status bar timer for 25-minute focus sessions that tells me when one ends.' },
  { id: 'glossary', title: 'Team glossary', prompt: "A knowledge source that gives the chat my team's glossary, kept in its settings." },
];

export function buildPrompt(idea?: BuildIdea): string {
  return idea ? `${BUILD_PROMPT}\n\n${IDEA_LEAD}${idea.prompt}` : BUILD_PROMPT;
}

/** Opens a new chat with the prompt in its composer; where no chat can start, the prompt is copied instead. */
export async function startBuildChat(idea?: BuildIdea): Promise<'chat' | 'copied'> {
  const prompt = buildPrompt(idea);
  try {
    await chatRuntime().newConversation();
    useComposerDrafts.getState().set(useConversationsStore.getState().activeConversationId ?? '', prompt);
    return 'chat';
  } catch (error) {
    console.warn('[extensions] could not start a chat to build with', error);
    await navigator.clipboard.writeText(prompt);
    return 'copied';
  }
}
