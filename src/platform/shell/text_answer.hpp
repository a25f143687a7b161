#pragma once

#include <memory>
#include <string>

#include "platform/result.hpp"
#include "platform/shell/ipc.hpp"

namespace tarn::platform::shell {

// The JSON text of one answer, which a command writes in parts as it goes. Parts are held while
// the text is shorter than kLargeReplyBytes; past that the answer is streamed, so the page reads
// it while the command still writes, and every later part follows as it is written.
class TextAnswer {
public:
    explicit TextAnswer(Responder& responder) : responder_(responder) {}
    TextAnswer(const TextAnswer&) = delete;
    TextAnswer& operator=(const TextAnswer&) = delete;
    // An answer never ended is left to the responder, which rejects it when dropped.
    ~TextAnswer();

    void write(std::string part);
    // Answers with the text written, or with the error. A streamed answer ends its text with a
    // NUL byte and the error's JSON text, as Responder::resolve_json_stream expects.
    void end(const Status& outcome);

private:
    struct Parts;
    class Source;

    Responder& responder_;
    std::string held_;
    std::shared_ptr<Parts> streamed_;
};

} // namespace tarn::platform::shell
