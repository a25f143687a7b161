/*
 * Turns the one answer of a call into JSON text and hands it to the call's sink. The resolve
 * functions and reject all end in deliver, which takes the sink out of the atomic pointer, so a
 * later answer finds null and is dropped. Destruction and move assignment first reject a call that
 * is still open.
 */
#include "platform/shell/ipc.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace tarn::platform::shell {

Responder::Responder(std::string command, ReplySink sink)
    : command_(std::move(command)), sink_(new ReplySink(std::move(sink))) {}

// The moved-from responder is left with a null sink, so its destructor rejects nothing.
Responder::Responder(Responder&& other) noexcept
    : command_(std::move(other.command_)), sink_(other.sink_.exchange(nullptr)) {}

Responder::~Responder() {
    reject_unanswered();
}

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        reject_unanswered();
        command_ = std::move(other.command_);
        sink_ = other.sink_.exchange(nullptr);
    }
    return *this;
}

void Responder::reject_unanswered() {
    if (sink_.load() != nullptr) {
        reject(Json(fmt::format("Command {} ended without an answer", command_)));
    }
}

void Responder::resolve(const Json& value) {
    deliver(true, to_json_text(value));
}

void Responder::resolve_json_text(std::string json_text) {
    deliver(true, std::move(json_text));
}

void Responder::resolve_json_stream(std::unique_ptr<ByteSource> source) {
    deliver(true, std::move(source));
}

void Responder::resolve_bytes(std::string_view bytes) {
    // A JSON string needs no escaping for base64 text.
    std::string text((bytes.size() + 2) / 3 * 4 + 3, '"');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + 1),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    // EVP_EncodeBlock ends its output with a NUL, which the closing quote replaces. Five input
    // bytes give an 11-character buffer and a length of 8: the quote lands at index 9 and the text
    // is cut to 10.
    text[static_cast<std::size_t>(length) + 1] = '"';
    text.resize(static_cast<std::size_t>(length) + 2);
    deliver(true, std::move(text));
}

void Responder::reject(const Json& error) {
    deliver(false, to_json_text(error));
}

void Responder::deliver(bool ok, StreamBody json_text) {
    // Taken in one step, so that of two threads answering at once only one gets it.
    std::unique_ptr<ReplySink> sink(sink_.exchange(nullptr));
    if (sink) {
        (*sink)(ok, std::move(json_text));
    }
}

} // namespace tarn::platform::shell
