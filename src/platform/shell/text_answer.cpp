/*
 * Collects the text of one answer and, once it grows large, turns it into a stream that the page
 * reads while the command still writes. TextAnswer::write appends to held_ until the size limit is
 * reached, then creates the shared Parts and gives the responder a Source that reads from it. From
 * there writer and reader meet in Parts under its mutex: a part goes straight to a waiting reader
 * or queues until the next read.
 */
#include "platform/shell/text_answer.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace tarn::platform::shell {

// The parts written and not yet read, shared by the writer and the page's reads.
struct TextAnswer::Parts {
    std::mutex mutex;
    std::deque<std::string> waiting;
    bool ended = false;
    bool abandoned = false;
    ByteSource::ReadCallback reader;

    void add(std::string part) { deliver(std::move(part), false); }
    void finish() { deliver({}, true); }

    void read(ByteSource::ReadCallback done) {
        std::unique_lock lock(mutex);
        // Nothing to give yet, so the callback is parked and the next deliver call runs it.
        if (waiting.empty() && !ended) {
            reader = std::move(done);
            return;
        }
        StreamChunk chunk;
        if (!waiting.empty()) {
            chunk.bytes = std::move(waiting.front());
            waiting.pop_front();
        }
        // The end travels with the last part: if two parts wait after finish, the first read gets
        // end false and the second gets end true.
        chunk.end = ended && waiting.empty();
        lock.unlock();
        done(std::move(chunk));
    }

    void abandon() {
        std::lock_guard lock(mutex);
        abandoned = true;
        waiting.clear();
        reader = nullptr;
    }

private:
    void deliver(std::string part, bool end) {
        std::unique_lock lock(mutex);
        if (abandoned) {
            return;
        }
        ended = ended || end;
        if (!reader) {
            if (!part.empty()) {
                waiting.push_back(std::move(part));
            }
            return;
        }
        // The callback is taken out and run unlocked, because one that starts the next read at
        // once would lock the same mutex.
        auto done = std::move(reader);
        reader = nullptr;
        lock.unlock();
        done(StreamChunk{std::move(part), end});
    }
};

// What the page reads the streamed answer from.
class TextAnswer::Source final : public ByteSource {
public:
    explicit Source(std::shared_ptr<Parts> parts) : parts_(std::move(parts)) {}

    void read(ReadCallback done) override { parts_->read(std::move(done)); }
    void abandon() override { parts_->abandon(); }

private:
    std::shared_ptr<Parts> parts_;
};

TextAnswer::~TextAnswer() {
    if (streamed_) {
        // The page would otherwise wait for the rest until the URL's lifetime ends.
        end(fail(std::string("The answer ended before it was complete")));
    }
}

void TextAnswer::write(std::string part) {
    if (streamed_) {
        streamed_->add(std::move(part));
        return;
    }
    if (held_.empty()) {
        held_ = std::move(part);
    } else {
        held_ += part;
    }
    if (held_.size() >= kLargeReplyBytes) {
        streamed_ = std::make_shared<Parts>();
        streamed_->add(std::exchange(held_, {}));
        responder_.resolve_json_stream(std::make_unique<Source>(streamed_));
    }
}

void TextAnswer::end(const Status& outcome) {
    if (!streamed_) {
        if (outcome) {
            responder_.resolve_json_text(std::exchange(held_, {}));
        } else {
            responder_.reject(Json(outcome.error()));
        }
        return;
    }
    // With streamed_ cleared, the destructor does not end the answer a second time.
    auto parts = std::exchange(streamed_, nullptr);
    if (!outcome) {
        parts->add('\0' + to_json_text(Json(outcome.error())));
    }
    parts->finish();
}

} // namespace tarn::platform::shell
