#include "policies/data_protection/commands.hpp"

#include "commands/command_names.hpp"
#include "policies/data_protection/redaction.hpp"
#include "policies/data_protection/status.hpp"

namespace tarn::policies::data_protection {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> status(Args args) {
    co_return co_await args.app().runtime().run_blocking([] { return data_protection_status(); });
}

asio::awaitable<CommandResult> redact(Args args) {
    TARN_CO_TRY(text, args.required<std::string>("text"));
    auto result = co_await redact_text(args.app().runtime(), std::move(text));
    co_return to_command_result(std::move(result));
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("data_protection_status", status);
    registry.add_async("data_protection_redact_text", redact);
}

} // namespace tarn::policies::data_protection
