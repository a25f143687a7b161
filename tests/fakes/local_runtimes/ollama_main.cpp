// A stand-in for the Ollama server: "ollama serve" answers Ollama's HTTP API on OLLAMA_HOST
// (127.0.0.1:11434 by default) and keeps its models as files in OLLAMA_MODELS/manifests.
// STAND_IN_MODELS (comma-separated) seeds models at start; STAND_IN_PULL_STEPS and
// STAND_IN_PULL_STEP_MS pace a pull (a model whose name starts with "missing" does not exist);
// STAND_IN_START makes it crash or hang (stand_in.hpp). Chat answers stream one piece per line;
// "options.num_predict" sets how many.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"
#include "fakes/local_runtimes/stand_in.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using tarn::testing::HttpReply;
using tarn::testing::HttpRequestSeen;
namespace stand_in = tarn::testing::stand_in;

constexpr const char* kVersion = "0.5.7";
constexpr const char* kCreatedAt = "2026-01-02T09:05:03.007Z";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kNdjson = "application/x-ndjson";

// Keeps the known models as files, one per full name, and the loaded ones in memory. A restart on
// the same folder therefore finds the models again, but none of them loaded.
class Store {
public:
    // Creates the missing parent folders too, and accepts a folder that is already there.
    explicit Store(fs::path folder) : folder_(std::move(folder) / "manifests") {
        fs::create_directories(folder_);
    }

    // The file name is what counts; the content is just the name again. Adding a model twice
    // leaves a single file.
    void add(const std::string& name) { std::ofstream(folder_ / name) << name; }
    bool has(const std::string& name) const { return fs::exists(folder_ / name); }
    std::set<std::string> names() const {
        // A set gives sorted names, while the order of a directory listing is unspecified.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    void mark_loaded(const std::string& name) {
        std::lock_guard lock(mutex_);
        loaded_.insert(name);
    }
    // Returns a copy made under the lock, so the caller can walk through it while another request
    // marks a model.
    std::set<std::string> loaded() const {
        std::lock_guard lock(mutex_);
        return loaded_;
    }

private:
    fs::path folder_;
    // Guards loaded_ only. It is mutable so that the const loaded() can lock it.
    mutable std::mutex mutex_;
    std::set<std::string> loaded_;
};

// "name:tag" with ":latest" added when the name has no tag.
std::string full_name(std::string name) {
    // "tiny" becomes "tiny:latest", while "tiny:8b" stays as it is. Names are stored and looked up
    // in this form, so both spellings of the default tag reach the same file.
    return name.find(':') == std::string::npos ? name + ":latest" : name;
}

// Sends the 400 answer itself when the body isn't a JSON object. A caller that gets nullopt must
// return without sending anything more.
std::optional<ordered_json> body_of(const HttpRequestSeen& request, HttpReply& reply) {
    auto body = ordered_json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        reply.send(400, R"({"error":"invalid request body"})", {{"Content-Type", kJson}});
        return std::nullopt;
    }
    return body;
}

// Takes "model" first and falls back to "name" when "model" is missing or isn't a string. The tag
// is already filled in; an empty result means neither key held a string.
std::string requested_model(const ordered_json& body) {
    for (const char* key : {"model", "name"}) {
        if (body.contains(key) && body[key].is_string()) {
            return full_name(body[key].get<std::string>());
        }
    }
    return "";
}

void answer_tags(const Store& store, HttpReply& reply) {
    ordered_json models = ordered_json::array();
    for (const auto& name : store.names()) {
        // Size, date and digest are the same for each model; only the name differs. The digest has
        // the usual form of 64 hexadecimal digits.
        models.push_back({{"name", name},
                          {"model", name},
                          {"modified_at", kCreatedAt},
                          {"size", 1'000'000},
                          {"digest", "sha256:" + std::string(64, 'a')},
                          {"details", {{"format", "gguf"}, {"family", "llama"}}}});
    }
    reply.send(200, ordered_json{{"models", models}}.dump(), {{"Content-Type", kJson}});
}

// Lists the models that answer_chat has marked. Nothing removes the mark, so a model stays listed
// until the process ends, whatever "expires_at" says.
void answer_ps(const Store& store, HttpReply& reply) {
    ordered_json models = ordered_json::array();
    for (const auto& name : store.loaded()) {
        models.push_back({{"name", name},
                          {"model", name},
                          {"size", 2'000'000},
                          {"size_vram", 0},
                          {"context_length", 4096},
                          {"expires_at", kCreatedAt}});
    }
    reply.send(200, ordered_json{{"models", models}}.dump(), {{"Content-Type", kJson}});
}

void answer_show(const Store& store, const HttpRequestSeen& request, HttpReply& reply) {
    const auto body = body_of(request, reply);
    if (!body) {
        return;
    }
    const std::string name = requested_model(*body);
    if (!store.has(name)) {
        reply.send(404, ordered_json{{"error", "model '" + name + "' not found"}}.dump(),
                   {{"Content-Type", kJson}});
        return;
    }
    // The context length here is 8192, while answer_ps reports 4096 for a loaded model, so a
    // client can tell which of the two it has read.
    reply.send(200,
               ordered_json{{"modelfile", "FROM " + name},
                            {"parameters", "stop \"<|eot|>\""},
                            {"template", "{{ .Prompt }}"},
                            {"details", {{"format", "gguf"}, {"family", "llama"}}},
                            {"model_info",
                             {{"general.architecture", "llama"}, {"llama.context_length", 8192}}},
                            {"capabilities", {"completion", "tools"}}}
                   .dump(),
               {{"Content-Type", kJson}});
}

// The last user message with string content wins, because each match replaces the text before it.
// No match gives an empty string.
std::string last_user_text(const ordered_json& body) {
    std::string text;
    if (body.contains("messages") && body["messages"].is_array()) {
        for (const auto& message : body["messages"]) {
            if (message.is_object() && message.value("role", "") == "user" &&
                message.contains("content") && message["content"].is_string()) {
                text = message["content"].get<std::string>();
            }
        }
    }
    return text;
}

// Builds both the streamed lines and the single answer: a piece goes with done false, and the
// whole text or the empty last line with done true.
ordered_json chat_line(const std::string& model, const std::string& content, bool done) {
    ordered_json line{{"model", model},
                      {"created_at", kCreatedAt},
                      {"message", {{"role", "assistant"}, {"content", content}}},
                      {"done", done}};
    // The counters belong to the final line only. They are fixed, so "eval_count" is 5 even when a
    // request asks for 3 pieces.
    if (done) {
        line["done_reason"] = "stop";
        line["total_duration"] = 1000;
        line["prompt_eval_count"] = 7;
        line["eval_count"] = 5;
    }
    return line;
}

void answer_chat(Store& store, const HttpRequestSeen& request, HttpReply& reply) {
    const auto body = body_of(request, reply);
    if (!body) {
        return;
    }
    const std::string model = requested_model(*body);
    if (!store.has(model)) {
        reply.send(
            404,
            ordered_json{{"error", "model \"" + model + "\" not found, try pulling it first"}}
                .dump(),
            {{"Content-Type", kJson}});
        return;
    }
    // Marked before the reply goes out, so answer_ps lists the model even if the client leaves in
    // mid-stream.
    store.mark_loaded(model);
    std::optional<int> count;
    // Checked from the outside in, since each lookup relies on the key before it being there and
    // of the right type. Anything but an integer leaves the count empty, and the reply then
    // repeats the prompt.
    if (body->contains("options") && (*body)["options"].is_object() &&
        (*body)["options"].contains("num_predict") &&
        (*body)["options"]["num_predict"].is_number_integer()) {
        count = (*body)["options"]["num_predict"].get<int>();
    }
    const auto pieces = stand_in::reply_pieces(last_user_text(*body), count);
    // Streaming is the default: a missing "stream" or any value other than false streams.
    const bool stream = !body->contains("stream") || (*body)["stream"] != false;
    if (!stream) {
        std::string whole;
        for (const auto& piece : pieces) {
            whole += piece;
        }
        reply.send(200, chat_line(model, whole, true).dump(), {{"Content-Type", kJson}});
        return;
    }
    if (!reply.begin_chunked(200, {{"Content-Type", kNdjson}})) {
        return;
    }
    for (const auto& piece : pieces) {
        // Each line is a complete JSON object, and the newline is what separates it from the next.
        // A failed send ends the answer without a done line.
        if (!reply.send_chunk(chat_line(model, piece, false).dump() + "\n")) {
            return;
        }
    }
    // The text has already gone out, so the closing line has empty content and only adds the done
    // fields.
    reply.send_chunk(chat_line(model, "", true).dump() + "\n");
    reply.end_chunked();
}

// Plays a download in timed steps and adds the model to the store at the end. The failure of a
// model that doesn't exist takes a different form in each mode: status 500 in a single answer, an
// error line in a stream.
void answer_pull(Store& store, const HttpRequestSeen& request, HttpReply& reply) {
    const auto body = body_of(request, reply);
    if (!body) {
        return;
    }
    const std::string model = requested_model(*body);
    const bool stream = !body->contains("stream") || (*body)["stream"] != false;
    // Read from the environment on each pull; std::stoi throws if the value isn't a number.
    const int steps = std::stoi(stand_in::env_or("STAND_IN_PULL_STEPS", "5"));
    const auto pause =
        std::chrono::milliseconds(std::stoi(stand_in::env_or("STAND_IN_PULL_STEP_MS", "20")));
    const bool exists = !model.empty() && !model.starts_with("missing");
    if (!stream) {
        // Waits as long as the streamed form pauses in total: 5 steps of 20 ms make 100 ms. The
        // wait comes before a failure too.
        std::this_thread::sleep_for(pause * steps);
        if (!exists) {
            reply.send(500, R"({"error":"pull model manifest: file does not exist"})",
                       {{"Content-Type", kJson}});
            return;
        }
        store.add(model);
        reply.send(200, R"({"status":"success"})", {{"Content-Type", kJson}});
        return;
    }
    if (!reply.begin_chunked(200, {{"Content-Type", kNdjson}})) {
        return;
    }
    const auto line = [&](const ordered_json& value) {
        return reply.send_chunk(value.dump() + "\n");
    };
    if (!line({{"status", "pulling manifest"}})) {
        return;
    }
    // Status 200 has already gone out, so the failure can only be told inside the stream.
    if (!exists) {
        line({{"error", "pull model manifest: file does not exist"}});
        reply.end_chunked();
        return;
    }
    const std::string digest = "sha256:" + std::string(64, 'b');
    constexpr long long kStepBytes = 1'000'000;
    const long long total = kStepBytes * steps;
    // Sends one line more than there are steps, from nothing to complete. With 5 steps "completed"
    // runs 0, 1000000 and on to 5000000, which equals the total.
    for (int step = 0; step <= steps; ++step) {
        // Position 7 skips "sha256:", so the status shows the first 12 digits of the digest.
        if (!line({{"status", "pulling " + digest.substr(7, 12)},
                   {"digest", digest},
                   {"total", total},
                   {"completed", kStepBytes * step}})) {
            return; // the client went away: nothing is kept
        }
        // No pause follows the last line, which keeps the number of pauses equal to the number of
        // steps.
        if (step < steps) {
            std::this_thread::sleep_for(pause);
        }
    }
    for (const char* status : {"verifying sha256 digest", "writing manifest"}) {
        if (!line({{"status", status}})) {
            return;
        }
    }
    // Stored only after all the progress lines were sent, so a broken-off pull leaves no model. It
    // comes before "success" so that a client reading that line already finds the model in the
    // list.
    store.add(model);
    line({{"status", "success"}});
    reply.end_chunked();
}

// "host:port" of OLLAMA_HOST, or Ollama's own default.
int listen_port() {
    const std::string host = stand_in::env_or("OLLAMA_HOST", "127.0.0.1:11434");
    const auto colon = host.rfind(':');
    return colon == std::string::npos ? 11434 : std::stoi(host.substr(colon + 1));
}

int serve() {
    // Runs before the store and the server exist, so a crash or hang leaves no folder and no open
    // port behind.
    stand_in::apply_start_mode();
    // HOME may be unset, and a std::string must not be built from a null pointer; /tmp takes its
    // place.
    const char* home = std::getenv("HOME");
    Store store(
        stand_in::env_or("OLLAMA_MODELS", std::string(home ? home : "/tmp") + "/.ollama/models"));
    const std::string seeds = stand_in::env_or("STAND_IN_MODELS", "");
    // Splits at commas and skips empty parts. For "a,,b" it adds "a:latest", finds start and end
    // both at 2 and skips, then adds "b:latest". After the last part, start lies past the end and
    // the loop stops.
    for (std::size_t start = 0; start < seeds.size();) {
        const auto comma = seeds.find(',', start);
        const auto end = comma == std::string::npos ? seeds.size() : comma;
        if (end > start) {
            store.add(full_name(seeds.substr(start, end - start)));
        }
        start = end + 1;
    }
    // Made after seeding, so the first request already sees the seeded models. The store is
    // declared earlier because the routes refer to it and it must outlive the server.
    tarn::testing::LoopbackHttpServer server(tarn::testing::FixedPort{listen_port()});
    server.route("/", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(200, "Ollama is running", {{"Content-Type", "text/plain; charset=utf-8"}});
    });
    server.route("/api/version", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(200, ordered_json{{"version", kVersion}}.dump(), {{"Content-Type", kJson}});
    });
    server.route("/api/tags",
                 [&](const HttpRequestSeen&, HttpReply& reply) { answer_tags(store, reply); });
    server.route("/api/ps",
                 [&](const HttpRequestSeen&, HttpReply& reply) { answer_ps(store, reply); });
    server.route("/api/show", [&](const HttpRequestSeen& request, HttpReply& reply) {
        answer_show(store, request, reply);
    });
    server.route("/api/chat", [&](const HttpRequestSeen& request, HttpReply& reply) {
        answer_chat(store, request, reply);
    });
    server.route("/api/pull", [&](const HttpRequestSeen& request, HttpReply& reply) {
        answer_pull(store, request, reply);
    });
    // Never returns, which keeps the store and the server alive for the routes.
    stand_in::serve_until_killed();
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--version" || command == "-v") {
        std::printf("ollama version is %s\n", kVersion);
        return 0;
    }
    // Wrong usage exits with 2, so it can be told apart from a failed start, which exits with 1.
    if (command != "serve") {
        std::fprintf(stderr, "usage: ollama serve\n");
        return 2;
    }
    try {
        return serve();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error: listen tcp: %s\n", error.what());
        return 1;
    }
}
