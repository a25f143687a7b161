// The approval answers a chat may type: "/approve", "/approve-all" or "/deny", with a code or not.
export type ApprovalAction = 'approve' | 'approve_all' | 'deny';

export interface ApprovalCommand {
  action: ApprovalAction;
  /** Upper-cased; null when none was given. */
  code: string | null;
}

const COMMAND = /^\/(approve-all|approve|deny)(?:\s+([a-z0-9]{4}))?$/i;

/** The command the text is, or null when it is none (and goes on as an ordinary message). */
export function parseApprovalCommand(input: string): ApprovalCommand | null {
  const match = COMMAND.exec(input.trim());
  if (!match) return null;
  const word = match[1]!.toLowerCase();
  return {
    action: word === 'approve-all' ? 'approve_all' : word === 'approve' ? 'approve' : 'deny',
    code: match[2] ? match[2].toUpperCase() : null,
  };
}
