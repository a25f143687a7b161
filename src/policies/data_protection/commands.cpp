#include "policies/data_protection/commands.hpp"

#include "commands/command_names.hpp"
#include "policies/data_protection/redaction.hpp"
#include "policies/data_protection/result_text.hpp"
#include "policies/data_protection/status.hpp"

namespace tarn::policies::data_protection {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> status(Args args) {
    co_return co_await args.app().runtime().run_blocking([] { return data_protection_status(); });
}

Status redact(const Args& args, platform::shell::TextAnswer& answer) {
    TARN_TRY(text, args.required<std::string>("text"));
    TARN_TRY(result, redact_text(text));
    answer.write(redaction_result_json_text(result));
    return {};
}

// A redaction runs on the blocking pool straight from the call, not on the page's worker, whose
// other calls a long text would hold up; redactions take turns under the runtime's lock.
std::optional<platform::shell::Worker> on_blocking_pool(const Args& args) {
    return platform::shell::Worker(args.app().runtime().blocking_pool().get_executor());
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("data_protection_status", status);
    registry.add_sync_text("data_protection_redact_text", redact, on_blocking_pool);
}

} // namespace tarn::policies::data_protection
