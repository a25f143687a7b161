/*
 * Runs the application's commands inside the test process and waits for their replies. `call` goes
 * through `send` to `dispatch`, which gives the registry an invocation whose responder feeds a
 * sink; the sink fulfils the promise behind the future the caller waits on. `call_text` uses
 * `dispatch` directly and keeps the reply as text. Unknown commands, synchronous handlers that
 * leave no answer and replies that miss the wait limit throw.
 */
#include "command_harness.hpp"

#include <future>
#include <stdexcept>

#include <fmt/format.h>

#include "app/commands/table.hpp"
#include "app/context.hpp"
#include "platform/shell/app_core.hpp"
#include "product/identity.hpp"
#include "streamed_reply.hpp"

namespace tarn::testing {

namespace shell = platform::shell;

namespace {

std::shared_ptr<shell::AppCore> make_core(std::string identifier) {
    auto core = std::make_shared<shell::AppCore>();
    core->context = app::make_context();
    // The context takes a copy first; the move into the paths below leaves the parameter unusable.
    core->context.identifier = identifier;
    core->paths.emplace(std::move(identifier));
    core->runtime = std::make_unique<platform::runtime::Runtime>(2, 2);
    return core;
}

// The page runs on the runtime's blocking pool, so the app's core must already hold its runtime.
std::shared_ptr<shell::Page> new_page(const shell::AppHandle& app) {
    return std::make_shared<shell::Page>(app.runtime().blocking_pool().get_executor());
}

} // namespace

// The environment points into the temporary home before the core is built, so the app's data and
// config folders land there, not in the user's own.
CommandHarness::CommandHarness()
    : home_(std::in_place, "tarn-harness"),
      folders_(std::in_place,
               ScopedEnv::Changes{{"XDG_DATA_HOME", (home_->path() / "data").string()},
                                  {"XDG_CONFIG_HOME", (home_->path() / "config").string()}}),
      app_(make_core(product::kIdentifier)), registry_(app::commands::build_command_registry()),
      page_(new_page(app_)) {}

// Leaves the temporary home and the environment changes unset, so the folders follow whatever the
// environment names at that point.
CommandHarness::CommandHarness(std::string identifier)
    : app_(make_core(std::move(identifier))), registry_(app::commands::build_command_registry()),
      page_(new_page(app_)) {}

CommandHarness::~CommandHarness() {
    // Joins the workers from this thread, so the last handle can't be dropped by a task.
    app_.runtime().shutdown();
}

std::filesystem::path CommandHarness::data_dir() const {
    return *app_.paths().app_data_dir();
}

std::filesystem::path CommandHarness::config_dir() const {
    return *app_.paths().app_config_dir();
}

CommandAnswer CommandHarness::call(const std::string& command, const Json& arguments) const {
    return call(registry_, command, arguments);
}

// The handler is entered on the calling thread. A synchronous command has therefore used the sink
// by the time this returns, while others may use it later from another thread.
void CommandHarness::dispatch(const commands::Registry& registry, const std::string& command,
                              Json arguments, shell::ReplySink sink) const {
    shell::Invocation invocation{command, std::move(arguments),
                                 shell::Responder(command, std::move(sink)), "main", page_};
    if (!registry.handle(app_, invocation)) {
        throw std::runtime_error("unknown command " + command);
    }
    // An asynchronous command or one run on the page's worker took the responder along; a
    // synchronous one that still holds it was ended by an exception, which the registry logged.
    if (!invocation.responder.answered()) {
        throw std::runtime_error(
            fmt::format("command {} returned without an answer: its handler threw", command));
    }
}

std::future<CommandAnswer> CommandHarness::send(const commands::Registry& registry,
                                                const std::string& command, Json arguments) const {
    // Shared because a promise cannot be copied and must live until the reply comes, which can be
    // after this method has returned. It takes one value only; setting a second would throw.
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto answered = answer->get_future();
    dispatch(registry, command, std::move(arguments),
             parsed_reply_sink([answer](bool ok, Json value) {
                 answer->set_value({ok, std::move(value)});
             }));
    return answered;
}

CommandTextAnswer CommandHarness::call_text(const std::string& command,
                                            const Json& arguments) const {
    auto answer = std::make_shared<std::promise<CommandTextAnswer>>();
    auto answered = answer->get_future();
    // The future becomes ready once the whole body has been read, not when the command hands it
    // over.
    dispatch(registry_, command, arguments, [answer](bool ok, shell::StreamBody body) {
        when_read(ok, std::move(body), [answer](bool ok, std::string json_text) {
            answer->set_value({ok, std::move(json_text)});
        });
    });
    if (answered.wait_for(answer_wait_limit_) != std::future_status::ready) {
        throw std::runtime_error(fmt::format("command {} gave no answer within {} ms", command,
                                             answer_wait_limit_.count()));
    }
    return answered.get();
}

CommandAnswer CommandHarness::call(const commands::Registry& registry, const std::string& command,
                                   Json arguments) const {
    // The limit covers only the wait after `dispatch` has returned. With a limit of 100 ms, a
    // synchronous handler that answers after 300 ms still succeeds, because its future is ready
    // when the wait begins.
    auto answered = send(registry, command, std::move(arguments));
    if (answered.wait_for(answer_wait_limit_) != std::future_status::ready) {
        throw std::runtime_error(fmt::format("command {} gave no answer within {} ms", command,
                                             answer_wait_limit_.count()));
    }
    return answered.get();
}

void CommandHarness::replace_page() {
    // Commands already sent hold their own reference to the old page and see it ended; later ones
    // get the new page.
    page_->end();
    page_ = new_page(app_);
}

} // namespace tarn::testing
