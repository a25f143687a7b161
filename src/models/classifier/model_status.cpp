/*
 * Reports whether a managed local model is installed, and converts its runtime kind to and from
 * JSON. The status comes from splitting the model id into owner and repo and looking for an
 * installed snapshot on disk; nothing is downloaded or loaded.
 */
#include "models/classifier/model_status.hpp"

#include <fmt/format.h>

#include "models/classifier/model_files.hpp"
#include "models/downloads/huggingface.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::models::classifier {

Result<ManagedLocalModelStatus>
managed_local_model_status(const ManagedLocalModelStatusInput& input) {
    // A malformed id is returned as an error, whereas a well-formed id with no snapshot gives a
    // status with `installed` false and no path.
    TARN_TRY(id, downloads::parse_huggingface_model_id(input.model));
    ManagedLocalModelStatus status{ManagedLocalModelRuntime::Onnx, input.model, false, std::nullopt,
                                   std::nullopt};
    if (auto path = installed_onnx_model_path(id.owner, id.repo)) {
        status.installed = true;
        status.path = platform::text::replace_invalid_utf8(path->string());
    }
    return status;
}

} // namespace tarn::models::classifier

namespace tarn::json {

namespace {

Result<models::classifier::ManagedLocalModelRuntime> runtime_named(const std::string& name) {
    if (name != "onnx") {
        return fail(fmt::format("unknown variant `{}`, expected `onnx`", name));
    }
    return models::classifier::ManagedLocalModelRuntime::Onnx;
}

} // namespace

Result<models::classifier::ManagedLocalModelRuntime>
Codec<models::classifier::ManagedLocalModelRuntime>::read(const Json& value) {
    if (value.is_string()) {
        return runtime_named(value.get<std::string>());
    }
    // Besides the plain text "onnx", the object form {"onnx": null} is accepted. {"onnx": 1} fails
    // because the variant carries no data, and an object with two keys falls through to the
    // mismatch below.
    if (value.is_object() && value.size() == 1) {
        const auto entry = value.begin();
        if (!entry.value().is_null()) {
            return fail(mismatch(entry.value(), "unit variant"));
        }
        return runtime_named(entry.key());
    }
    return fail(mismatch(value, "enum ManagedLocalModelRuntime"));
}

// The argument is ignored: reading yields no variant but Onnx, so the text is fixed. A further
// variant would need changes both here and in runtime_named.
Json Codec<models::classifier::ManagedLocalModelRuntime>::write(
    models::classifier::ManagedLocalModelRuntime) {
    return "onnx";
}

} // namespace tarn::json
