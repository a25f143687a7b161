// How the model should use the shell in each shell environment.
import type { ShellEnvironment } from '../../tools';

const NON_INTERACTIVE_LINE =
  'This shell is not an interactive terminal; avoid commands that wait for stdin prompts, and pass explicit flags/env such as --yes, --non-interactive, CI=1, or a specific port/device when a command may ask questions.';
const POSIX_LINE =
  'Use POSIX shell syntax and standard Unix CLI tools for shell calls in this session.';

export interface ShellGuidance {
  summary: string;
  lines: readonly string[];
}

export const SHELL_GUIDANCE: Record<ShellEnvironment, ShellGuidance> = {
  'posix-host': {
    summary: 'POSIX shell on the host',
    lines: [
      POSIX_LINE,
      'This host shell uses the real host environment and normal user HOME/config, so do not pretend it is container-confined.',
      NON_INTERACTIVE_LINE,
      'Do not assume PowerShell cmdlets are available on the host.',
    ],
  },
  container: {
    summary: 'POSIX shell inside the workspace container',
    lines: [
      POSIX_LINE,
      'This shell runs inside the workspace container, even if the host machine is Windows.',
      NON_INTERACTIVE_LINE,
      'Do not assume PowerShell cmdlets are available inside the container.',
    ],
  },
  'windows-host': {
    summary: 'PowerShell on the Windows host',
    lines: [
      'Use PowerShell and native Windows commands for shell calls in this session.',
      'Use PowerShell syntax: Get-ChildItem, Select-String, Get-Content and $env:NAME instead of POSIX-only tools and syntax.',
      'Quote paths that contain spaces, and use backslashes or quoted forward slashes for Windows paths.',
      NON_INTERACTIVE_LINE,
    ],
  },
};
