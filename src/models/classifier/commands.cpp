/*
 * Exposes local text classification as an async command, moving the blocking work off the
 * coroutine and turning its outcome into a command result.
 */
#include "models/classifier/commands.hpp"

#include <exception>

#include "commands/command_names.hpp"
#include "models/classifier/text_classification.hpp"

namespace tarn::models::classifier {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> classify_managed_local_text(Args args) {
    TARN_CO_TRY(input, args.required<ManagedLocalTextClassificationInput>("input"));
    Result<ManagedLocalTextClassificationResult> classified = fail(std::string());
    try {
        // The lambda borrows `input` from this coroutine's frame, so the frame must outlive the
        // blocking job. An exception thrown by the job surfaces at the co_await and becomes an
        // ordinary error below.
        classified = co_await args.app().runtime().run_blocking(
            [&input] { return classify_managed_local_text_sync(std::move(input)); });
    } catch (const std::exception& error) {
        classified = fail(std::string("Local text classification task failed: ") + error.what());
    }
    co_return to_command_result(std::move(classified));
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("classify_managed_local_text", classify_managed_local_text);
}

} // namespace tarn::models::classifier
