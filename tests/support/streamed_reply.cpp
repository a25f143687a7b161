#include "streamed_reply.hpp"

#include <future>
#include <memory>
#include <thread>
#include <variant>

namespace tarn::testing {

Result<std::string> read_source(platform::shell::ByteSource& source,
                                std::chrono::seconds patience) {
    std::string text;
    while (true) {
        std::promise<Result<platform::shell::StreamChunk>> next;
        auto chunk_ready = next.get_future();
        source.read([&next](Result<platform::shell::StreamChunk> chunk) {
            next.set_value(std::move(chunk));
        });
        if (chunk_ready.wait_for(patience) != std::future_status::ready) {
            return fail("the source never answered");
        }
        auto chunk = chunk_ready.get();
        if (!chunk) {
            return fail(chunk.error());
        }
        text += chunk->bytes;
        if (chunk->end) {
            return text;
        }
    }
}

void when_read(bool ok, platform::shell::StreamBody body,
               std::function<void(bool ok, std::string json_text)> done) {
    if (auto* text = std::get_if<std::string>(&body)) {
        done(ok, std::move(*text));
        return;
    }
    std::thread([source = std::get<1>(std::move(body)), done = std::move(done)] {
        auto read = read_source(*source);
        std::string text = read ? std::move(*read) : "read failed: " + read.error();
        if (const auto cut = text.find('\0'); cut != std::string::npos) {
            done(false, text.substr(cut + 1));
        } else {
            done(true, std::move(text));
        }
    }).detach();
}

platform::shell::ReplySink parsed_reply_sink(std::function<void(bool ok, Json value)> done) {
    return [done = std::move(done)](bool ok, platform::shell::StreamBody body) {
        when_read(ok, std::move(body),
                  [done](bool ok, std::string json_text) { done(ok, Json::parse(json_text)); });
    };
}

} // namespace tarn::testing
