#include "streamed_reply.hpp"

#include <future>
#include <memory>
#include <thread>
#include <variant>

namespace tarn::testing {

namespace {

// The source's bytes to its end, or "read failed: {}" for a failure.
std::string read_to_end(platform::shell::ByteSource& source) {
    std::string text;
    while (true) {
        std::promise<Result<platform::shell::StreamChunk>> next;
        auto chunk_ready = next.get_future();
        source.read([&next](Result<platform::shell::StreamChunk> chunk) {
            next.set_value(std::move(chunk));
        });
        auto chunk = chunk_ready.get();
        if (!chunk) {
            return "read failed: " + chunk.error();
        }
        text += chunk->bytes;
        if (chunk->end) {
            return text;
        }
    }
}

} // namespace

void when_read(bool ok, platform::shell::StreamBody body,
               std::function<void(bool ok, std::string json_text)> done) {
    if (auto* text = std::get_if<std::string>(&body)) {
        done(ok, std::move(*text));
        return;
    }
    std::thread([source = std::get<1>(std::move(body)), done = std::move(done)] {
        std::string text = read_to_end(*source);
        if (const auto cut = text.find('\0'); cut != std::string::npos) {
            done(false, text.substr(cut + 1));
        } else {
            done(true, std::move(text));
        }
    }).detach();
}

} // namespace tarn::testing
