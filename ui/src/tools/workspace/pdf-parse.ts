// `pdf_parse` on the host: its choices checked, its input readable and its output places
// writable before the backend parses or renders the document.
import { resolveWorkspacePath } from '../../lib/paths';
import type { ToolCall, ToolCallResult, ToolExecutionContext } from '../types';
import { checkAccess } from './access';
import { callToolAbortable } from './backend-answer';
import { failure, optionalBoolean, optionalNumber, optionalText } from './tool-args';
import type { WorkspaceScope } from './workspace-scope';

/** The write check of an output place, worded with the argument's name. */
function outputRoot(
  path: string,
  argument: 'output_path' | 'output_dir',
  scope: WorkspaceScope,
): { root: string; resolved: string } | { error: string } {
  const resolved = resolveWorkspacePath(path, scope.workspacePath ?? undefined);
  const access = checkAccess(resolved, scope, 'write');
  if (access.ok) return { root: access.root.path, resolved };
  if (!access.outside) return { error: access.error };
  return { error: `Access denied: ${argument} is outside the configured directories` };
}

export async function runPdfParse(
  call: ToolCall,
  context: ToolExecutionContext,
  scope: WorkspaceScope,
): Promise<ToolCallResult> {
  const path = optionalText(call, 'path')?.trim();
  if (!path) return failure(call, 'pdf_parse requires path.');
  const action = optionalText(call, 'action') ?? 'parse';
  if (action !== 'parse' && action !== 'screenshot')
    return failure(call, 'pdf_parse action must be parse or screenshot.');
  const outputFormat = optionalText(call, 'output_format') ?? 'text';
  if (outputFormat !== 'text' && outputFormat !== 'json')
    return failure(call, 'pdf_parse output_format must be text or json.');
  const hostPath = resolveWorkspacePath(path, scope.workspacePath ?? undefined);
  const access = checkAccess(hostPath, scope, 'read');
  if (!access.ok) return failure(call, access.error);

  let output: { root: string; resolved: string } | undefined;
  const outputPath = optionalText(call, 'output_path')?.trim();
  const outputDir = optionalText(call, 'output_dir')?.trim();
  if (action === 'screenshot' && !outputDir)
    return failure(call, 'pdf_parse requires output_dir when action is screenshot.');
  const place = action === 'screenshot' ? outputDir : outputPath;
  if (place) {
    const argument = action === 'screenshot' ? 'output_dir' : 'output_path';
    const checked = outputRoot(place, argument, scope);
    if ('error' in checked) return failure(call, checked.error);
    output = checked;
  }
  return callToolAbortable(
    call,
    context,
    'tool_pdf_parse',
    {
      path: hostPath,
      action,
      outputFormat,
      outputPath: action === 'parse' ? output?.resolved : undefined,
      outputDir: action === 'screenshot' ? output?.resolved : undefined,
      targetPages: optionalText(call, 'target_pages'),
      maxPages: optionalNumber(call, 'max_pages'),
      dpi: optionalNumber(call, 'dpi'),
      ocrEnabled: optionalBoolean(call, 'ocr_enabled'),
      ocrLanguage: optionalText(call, 'ocr_language'),
      password: optionalText(call, 'password'),
      preserveSmallText: optionalBoolean(call, 'preserve_small_text'),
      numWorkers: optionalNumber(call, 'num_workers'),
      maxInlineChars: optionalNumber(call, 'max_inline_chars'),
      workspaceRoot: access.root.path,
      outputWorkspaceRoot: output?.root,
    },
    { pdf_parse: 'pdfParse' },
  );
}
