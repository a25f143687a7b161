// What the chat is told about waiting approvals.
export const NOTHING_WAITING_TEXT = 'There is nothing waiting for approval right now.';
export const APPROVED_SIMILAR_TEXT =
  "Approved similar requests in this session. I'll keep going without asking again for this kind of action.";
export const APPROVED_TEXT = 'Approved. Finishing it now.';
export const DENIED_TEXT = "Okay, I won't do that.";
export const OWNER_APPROVAL_TEXT = "This needs the owner's approval in Vesk Tarn.";
export const TIMED_OUT_TEXT = 'That approval timed out. Ask again if you still want me to continue.';

export const unknownCodeText = (code: string) =>
  `I couldn't find a pending approval with code ${code}.`;

/** How a request that is no longer waiting ended. */
export type ApprovalOutcome = 'approved' | 'denied' | 'timed out';

export const alreadyAnsweredText = (code: string, outcome: ApprovalOutcome) =>
  outcome === 'timed out'
    ? `Approval ${code} is no longer waiting: it timed out.`
    : `Approval ${code} was already answered: ${outcome}.`;

/** The text in backticks, with a run one longer than any run inside it. */
export function inBackticks(text: string): string {
  const longest = Math.max(0, ...[...text.matchAll(/`+/g)].map((run) => run[0].length));
  const fence = '`'.repeat(longest + 1);
  return `${fence}${text}${fence}`;
}

export const severalWaitingText = (codes: readonly string[]) =>
  `You have more than one approval waiting. Reply with a code: ${codes
    .slice(0, 3)
    .map(inBackticks)
    .join(', ')}.`;

export interface ApprovalTextInput {
  title: string;
  detail: string | null;
  code: string;
  allowBareCommand: boolean;
  platform: string | null;
  triggerWord: string | null;
}

function requestLines(request: Pick<ApprovalTextInput, 'title' | 'detail'>): string[] {
  const title = request.title.charAt(0).toLowerCase() + request.title.slice(1);
  const lines = [`Needs approval to ${title}.`];
  if (request.detail?.trim()) lines.push(inBackticks(request.detail));
  return lines;
}

/** The notice of a request no chat answer may allow: it offers no command to answer it. */
export function ownerApprovalText(request: Pick<ApprovalTextInput, 'title' | 'detail'>): string {
  return [...requestLines(request), "Waiting for the owner's approval in Vesk Tarn."].join('\n');
}

/** The plain-text request, for chats where the structured one could not be queued. */
export function plainApprovalText(request: ApprovalTextInput): string {
  const lines = requestLines(request);
  const q = (command: string) => inBackticks(command);
  const code = request.code;
  if (request.triggerWord) {
    const t = `${request.triggerWord} `;
    if (request.allowBareCommand) {
      lines.push(`Reply ${q(`${t}/approve`)}, ${q(`${t}/approve-all`)}, or ${q(`${t}/deny`)}.`);
    } else {
      lines.push(`Reply ${q(`${t}/approve ${code}`)} or ${q(`${t}/deny ${code}`)}.`);
      lines.push(`Use ${q(`${t}/approve-all`)} to approve similar requests in this session.`);
    }
  } else if (request.platform === 'discord') {
    if (request.allowBareCommand) {
      lines.push(
        `Reply by mentioning the agent with ${q('/approve')}, ${q('/approve-all')}, or ${q('/deny')}.`,
      );
    } else {
      lines.push(
        `Reply by mentioning the agent with ${q(`/approve ${code}`)} or ${q(`/deny ${code}`)}.`,
      );
      lines.push(
        `Use the agent mention with ${q('/approve-all')} to approve similar requests in this session.`,
      );
    }
  } else if (request.allowBareCommand) {
    lines.push(`Reply ${q('/approve')}, ${q('/approve-all')}, or ${q('/deny')}.`);
  } else {
    lines.push(`Reply ${q(`/approve ${code}`)} or ${q(`/deny ${code}`)}.`);
    lines.push(`Use ${q('/approve-all')} to approve similar requests in this session.`);
  }
  // Bare commands need no code, but the chat still names the one the window shows.
  if (request.allowBareCommand) lines.push(`Approval code: ${q(code)}.`);
  return lines.join('\n');
}
