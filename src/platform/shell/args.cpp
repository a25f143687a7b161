/*
 * Finds single arguments in a command's payload and words the rejection for a bad one.
 */
#include "platform/shell/args.hpp"

namespace tarn::platform::shell {

Result<const Json*> Args::lookup(std::string_view key) const {
    if (std::holds_alternative<BytesPayload>(payload_)) {
        return fail(invalid(key, fmt::format("command {} expected a value for key {} but the IPC "
                                             "call used a bytes payload",
                                             command_, key)));
    }
    const Json& object = std::get<Json>(payload_);
    // A payload such as null or an array counts as having no keys: optional() yields none and
    // required() reports a missing key.
    if (!object.is_object()) {
        return nullptr;
    }
    auto found = object.find(key);
    // Points into payload_, so it is valid only while this Args lives.
    return found == object.end() ? nullptr : &*found;
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

}  // namespace tarn::platform::shell
