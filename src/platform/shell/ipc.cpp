#include "platform/shell/ipc.hpp"

#include <fmt/format.h>

namespace tarn::platform::shell {

Responder::Responder(std::string command, ReplySink sink)
    : command_(std::move(command)), sink_(std::make_unique<ReplySink>(std::move(sink))) {}

Responder::~Responder() {
    reject_unanswered();
}

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        reject_unanswered();
        command_ = std::move(other.command_);
        sink_ = std::move(other.sink_);
    }
    return *this;
}

void Responder::reject_unanswered() {
    if (sink_) {
        reject(Json(fmt::format("Command {} ended without an answer", command_)));
    }
}

void Responder::resolve(const Json& value) { deliver(true, to_json_text(value)); }

void Responder::resolve_json_text(std::string json_text) { deliver(true, std::move(json_text)); }

void Responder::reject(const Json& error) { deliver(false, to_json_text(error)); }

void Responder::deliver(bool ok, std::string json_text) {
    if (!sink_) {
        return;
    }
    auto sink = std::move(sink_);
    (*sink)(ok, std::move(json_text));
}

}  // namespace tarn::platform::shell
