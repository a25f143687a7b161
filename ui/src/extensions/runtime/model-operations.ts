// The models family's model calls, streams and on-device models.
import { ExtensionApiError } from '../../extension-records/errors';
import { appendActivity } from './extension-log';
import type { ExtensionHostContext } from './host-context';
import type { HostOperation, OperationCall } from './host-operation';
import { streamIdOf } from './model-streams';
import { classificationRequest, declaredLocalModel, declaredLocalModels, type LocalModelAccess, localModelStatus, requestDownload } from './services/local-models';
import { inferForExtension, streamForExtension, streamSideReplyForExtension } from './services/model-calls';

const op = (args: HostOperation['args'], run: HostOperation['run']): HostOperation => ({ args, run });

function localModelsOf(context: ExtensionHostContext): LocalModelAccess {
  if (!context.localModels) throw new ExtensionApiError('UNAVAILABLE', 'On-device models are not available.');
  return context.localModels;
}

const recordModelCall = async ({ context }: OperationCall, action: string, result: { providerId: string; model: string; finishReason: string | null }) => {
  await appendActivity(
    context.settings,
    context.extensionId,
    { category: 'model', action, summary: `Asked ${result.model}`, metadata: { providerId: result.providerId, model: result.model, finishReason: result.finishReason } },
    context.now(),
  );
};

const download = op(['any'], async ({ context, record, args }) => {
  const model = declaredLocalModel(record, args[0]);
  const status = await requestDownload(localModelsOf(context), model);
  if (status.started) {
    await appendActivity(context.settings, context.extensionId, { category: 'model', action: 'download', summary: `Started downloading ${model.label}`, metadata: { localModel: model.id } }, context.now());
  }
  return status;
});

export const MODEL_OPERATIONS: Readonly<Record<string, HostOperation>> = {
  'models.infer': op(['any'], async (call) => {
    const result = await inferForExtension(call.context, call.record, call.args[0]);
    await recordModelCall(call, 'infer', result);
    return result;
  }),
  'models.stream': op(['any', 'any'], async (call) => {
    const result = await streamForExtension(call.context, call.record, call.args[0], call.args[1]);
    await recordModelCall(call, 'stream', result);
    return result;
  }),
  'models.streamSideReply': op(['any', 'any'], async (call) => {
    const result = await streamSideReplyForExtension(call.context, call.record, call.args[0], call.args[1]);
    await recordModelCall(call, 'streamSideReply', result);
    return result;
  }),
  'models.stream.cancel': op(['any'], ({ context, args }) => ({ cancelled: context.modelStreams?.cancel(streamIdOf(args[0])) ?? false })),
  'models.listLocalModels': op([], ({ context, record }) => {
    const access = localModelsOf(context);
    return Promise.all(declaredLocalModels(record).map((model) => localModelStatus(access, model)));
  }),
  'models.getLocalModelStatus': op(['any'], ({ context, record, args }) => localModelStatus(localModelsOf(context), declaredLocalModel(record, args[0]))),
  'models.getLocalModelInstallStatus': op(['any'], async ({ context, record, args }) => {
    const status = await localModelStatus(localModelsOf(context), declaredLocalModel(record, args[0]));
    return { id: status.id, state: status.state, installed: status.state === 'ready', download: status.download };
  }),
  'models.requestLocalModelDownload': download,
  'models.installLocalModel': download,
  'models.classifyLocalText': op(['object'], async ({ context, args }) => {
    const access = localModelsOf(context);
    const request = classificationRequest(args[0]);
    const model = String(request.model).trim();
    if (model !== '' && (await access.classifierMissing(context.extensionId, model))) {
      throw new ExtensionApiError('USER_ACTION_REQUIRED', `${model} is not downloaded yet. Install it on the extension's card on the Extensions screen.`, { model });
    }
    return access.classify(request);
  }),
};
