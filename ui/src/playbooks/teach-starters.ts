// Teaching starters: each starts a capture and sends a prompt that keeps the agent in teach mode,
// asking the user about one workflow.
import { WAIT_BEFORE_STARTER } from './teach-flow';
export interface TeachStarter {
  id: string;
  name: string;
  description: string;
  icon: string;
  /** Best run with a workspace folder open. */
  workspaceRecommended: boolean;
  prompt: string;
}

function starter(
  id: string,
  workflow: string,
  description: string,
  icon: string,
  focus: string,
  workspaceRecommended = false,
): TeachStarter {
  return {
    id,
    name: `Teach ${workflow}`,
    description,
    icon,
    workspaceRecommended,
    prompt: [
      `I want to teach you my ${workflow.toLowerCase()} workflow so it can become a reusable Playbook.`,
      'Stay in teach mode: do not run the whole workflow on your own.',
      `Ask me questions one at a time about ${focus}, the inputs it needs, the checks I make, and where you must stop for my approval.`,
      'When a step is clear, repeat it back in one sentence before moving on.',
    ].join('\n'),
  };
}

export const TEACH_STARTERS: readonly TeachStarter[] = [
  starter('weekly-review', 'Weekly Review', 'Walk the agent through how you close one week and plan the next.', '🗓️', 'how I review the past week and plan the next one'),
  starter('inbox-triage', 'Inbox Triage', 'Show how you sort, answer and archive incoming messages.', '📥', 'how I sort, answer, and archive incoming messages'),
  starter('budget-review', 'Budget Review', 'Teach the checks you make when reviewing spending against a budget.', '💰', 'how I compare spending with my budget'),
  starter('meal-prep-workflow', 'Meal Prep Workflow', 'Capture how you plan meals, shop and prepare food for the week.', '🥗', 'how I plan meals, shop, and prepare food'),
  starter('family-schedule-planning', 'Family Schedule Planning', 'Teach how you line up the family calendar and resolve clashes.', '👪', 'how I line up the family calendar and resolve clashes'),
  starter('travel-booking', 'Travel Booking', 'Show the steps you follow to compare and book a trip.', '✈️', 'how I compare and book travel'),
  starter('home-maintenance-workflow', 'Home Maintenance Workflow', 'Capture how you track and schedule upkeep around the house.', '🏠', 'how I track and schedule home upkeep'),
  starter('wellness-coaching', 'Wellness Coaching', 'Teach how you check in on habits, sleep and energy.', '🌿', 'how I check in on habits, sleep, and energy'),
  starter('workout-programming', 'Workout Programming', 'Show how you build and adjust a training plan.', '🏋️', 'how I build and adjust a training plan'),
  starter('study-coaching', 'Study Coaching', 'Capture how you plan study sessions and check understanding.', '📚', 'how I plan study sessions and check understanding'),
  starter('lesson-planning', 'Lesson Planning', 'Teach how you turn learning goals into a lesson plan.', '🧑‍🏫', 'how I turn learning goals into a lesson'),
  starter('research-synthesis', 'Research Synthesis', 'Show how you gather sources and condense them into findings.', '🔎', 'how I gather sources and condense them into findings'),
  starter('content-publishing', 'Content Publishing', 'Capture how you draft, review and publish a piece of content.', '📰', 'how I draft, review, and publish content'),
  starter('video-production', 'Video Production', 'Teach the steps from outline to finished video.', '🎬', 'how I go from an outline to a finished video'),
  starter('repo-onboarding', 'Repo Onboarding', 'Walk the agent through how you get to know a new repository.', '🧭', 'how I get to know a new repository', true),
  starter('bug-triage', 'Bug Triage', 'Show how you reproduce, classify and route incoming bugs.', '🐞', 'how I reproduce, classify, and route bugs', true),
  starter('pr-review', 'PR Review', 'Capture how you review a change set before approving it.', '🔍', 'how I review a change set before approving it', true),
  starter('release-prep', 'Release Prep', 'Teach the checks you run before cutting a release.', '🚀', 'the checks I run before cutting a release', true),
  starter('incident-handoff', 'Incident Handoff', 'Show how you summarise an incident and hand it over.', '🚨', 'how I summarise an incident and hand it over'),
  starter('support-bot-setup', 'Support Agent Setup', 'Capture how you set up an agent that answers support questions.', '🤖', 'how I set up an agent that answers support questions'),
];

export interface StarterDeps {
  assistantBusy: boolean;
  captureRunning: boolean;
  startCapture(): Promise<void>;
  send(prompt: string): Promise<unknown>;
}

/** Starts a capture when none runs, then sends the starter's prompt. */
export async function startTeachStarter(starterToRun: TeachStarter, deps: StarterDeps): Promise<void> {
  if (deps.assistantBusy) {
    throw new Error(WAIT_BEFORE_STARTER);
  }
  if (!deps.captureRunning) await deps.startCapture();
  await deps.send(starterToRun.prompt);
}
