// Approvals granted for the rest of a session; they last until the interface restarts.
import type { RiskLevel } from '../types';

const ANY_REQUESTER = '*';

function requesterOf(requesterId: string | undefined): string {
  return requesterId?.trim() || ANY_REQUESTER;
}

function approvalKey(sessionId: string, requester: string, ruleKey: string, risk: RiskLevel): string {
  return `${sessionId}::${requester}::${ruleKey}::${risk}`;
}

export class SessionApprovals {
  private readonly keys = new Set<string>();

  /** Grants (session, requester or any requester, rule key, risk); needs a session. */
  grant(
    sessionId: string | undefined,
    requesterId: string | undefined,
    ruleKey: string,
    risk: RiskLevel,
  ): boolean {
    if (!sessionId) return false;
    this.keys.add(approvalKey(sessionId, requesterOf(requesterId), ruleKey, risk));
    return true;
  }

  /** Whether the call's own key, or for a known requester the any-requester key, was granted. */
  covers(
    sessionId: string | undefined,
    requesterId: string | undefined,
    ruleKey: string,
    risk: RiskLevel,
  ): boolean {
    if (!sessionId) return false;
    const requester = requesterOf(requesterId);
    if (this.keys.has(approvalKey(sessionId, requester, ruleKey, risk))) return true;
    return requester !== ANY_REQUESTER && this.keys.has(approvalKey(sessionId, ANY_REQUESTER, ruleKey, risk));
  }
}

/** The approvals of this interface run. */
export const sessionApprovals = new SessionApprovals();
