#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "commands/registry.hpp"
#include "platform/json/json.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/page.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace tarn::testing {

struct CommandAnswer {
    bool ok = false;
    Json value;  // the result, or the rejection's error value
};

// An answer as the page receives it, before it parses it.
struct CommandTextAnswer {
    bool ok = false;
    std::string json_text;
};

// An application handle and the full command table without a window or GTK loop: real paths,
// a small async runtime and a state registry. Commands are invoked as the page would, from one
// page that the harness can replace as a reload does.
class CommandHarness {
public:
    using Reply = CommandAnswer;

    // Data and config folders in a fresh temporary home (XDG_DATA_HOME and XDG_CONFIG_HOME
    // point there while the harness lives).
    CommandHarness();
    // Folders resolved from the environment as it is, under `identifier`.
    explicit CommandHarness(std::string identifier);
    ~CommandHarness();

    CommandHarness(const CommandHarness&) = delete;
    CommandHarness& operator=(const CommandHarness&) = delete;

    const platform::shell::AppHandle& app() const { return app_; }
    std::filesystem::path data_dir() const;
    std::filesystem::path config_dir() const;

    // Sends one call and waits for its answer. Throws, failing the running test, when the
    // handler throws (a synchronous command returns unanswered) or no answer comes within the
    // wait limit.
    CommandAnswer call(const std::string& command, const Json& arguments = Json::object()) const;
    CommandAnswer call(const commands::Registry& registry, const std::string& command,
                       Json arguments = Json::object()) const;

    // Sends one call and answers at once; the future holds the answer when it comes.
    std::future<CommandAnswer> send(const commands::Registry& registry, const std::string& command,
                                    Json arguments = Json::object()) const;
    // Like call, but answers the JSON text unparsed, once all of it has been read.
    CommandTextAnswer call_text(const std::string& command,
                                const Json& arguments = Json::object()) const;

    // The page the calls come from.
    const std::shared_ptr<platform::shell::Page>& page() const { return page_; }
    // Ends the page and sends later calls from a new one, as the window does when the view
    // commits another document.
    void replace_page();

    void set_answer_wait_limit(std::chrono::milliseconds limit) { answer_wait_limit_ = limit; }

private:
    // Hands the call to the registry with `sink` as its answer's way back.
    void dispatch(const commands::Registry& registry, const std::string& command, Json arguments,
                  platform::shell::ReplySink sink) const;

    std::optional<TempDir> home_;
    std::optional<ScopedEnv> folders_;
    platform::shell::AppHandle app_;
    commands::Registry registry_;
    std::shared_ptr<platform::shell::Page> page_;
    // Below the per-test timeout, so a lost answer fails with its command's name.
    std::chrono::milliseconds answer_wait_limit_ = std::chrono::seconds(90);
};

} // namespace tarn::testing
