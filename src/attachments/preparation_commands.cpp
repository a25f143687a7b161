/*
 * Wraps one kind's preparation as asynchronous commands, one for each form of input. Each reads
 * its typed "input" argument, obtains the bytes and turns the outcome of prepare into a command
 * result. An argument or bytes that cannot be obtained end the command before prepare runs.
 * Commands made from the same pointer share one Preparation, which they cannot change.
 */
#include "attachments/preparation_commands.hpp"

#include "attachments/caller_files.hpp"
#include "attachments/inputs.hpp"
#include "commands/command_names.hpp"
#include "platform/try.hpp"

namespace tarn::attachments {

using namespace commands::names;

commands::AsyncCommand prepare_from_path(std::shared_ptr<const Preparation> kind) {
    // The captured pointer lives in the closure, not in the coroutine frame, so the closure must
    // outlive the awaitables it returns. args is taken by value and therefore does live in the
    // frame.
    return [kind](Args args) -> boost::asio::awaitable<CommandResult> {
        TARN_CO_TRY(input, args.required<PrepareFileFromPathInput>("input"));
        TARN_CO_TRY(file, read_chosen_file(input.path, kind->max_bytes + 1, kind->no_name,
                                           kind->read_failure));
        co_return to_command_result(kind->prepare(args.app().paths(), file.name,
                                                  std::move(input.mime_type), input.source,
                                                  std::move(file.bytes)));
    };
}

commands::AsyncCommand prepare_from_base64(std::shared_ptr<const Preparation> kind) {
    return [kind](Args args) -> boost::asio::awaitable<CommandResult> {
        TARN_CO_TRY(input, args.required<PrepareFileFromBase64Input>("input"));
        TARN_CO_TRY(bytes, decode_caller_base64(input.data));
        co_return to_command_result(kind->prepare(args.app().paths(), input.filename,
                                                  std::move(input.mime_type), input.source,
                                                  std::move(bytes)));
    };
}

commands::AsyncCommand prepare_from_bytes(std::shared_ptr<const Preparation> kind) {
    return [kind](Args args) -> boost::asio::awaitable<CommandResult> {
        TARN_CO_TRY(input, args.required<PrepareFileFromBytesInput>("input"));
        // Copied because prepare takes its bytes as a string, whichever form they arrived in.
        std::string bytes(input.bytes.begin(), input.bytes.end());
        co_return to_command_result(kind->prepare(args.app().paths(), input.filename,
                                                  std::move(input.mime_type), input.source,
                                                  std::move(bytes)));
    };
}

} // namespace tarn::attachments
