/*
 * Brings three forms of input to one string of bytes and hands it to the kind's prepare function,
 * whose result is returned unchanged. A failed read or decode returns before prepare is called.
 * Size and type are not judged here; that is left to prepare.
 */
#include "attachments/preparation.hpp"

#include <utility>

#include "attachments/caller_files.hpp"
#include "platform/try.hpp"

namespace tarn::attachments {

Result<PreparedAttachment> prepare_file_from_path(const Preparation& kind,
                                                  const platform::shell::AppPaths& paths,
                                                  PrepareFileFromPathInput input) {
    // With a limit of 5242880 bytes this asks for up to 5242881, so prepare can see that a file is
    // too large instead of receiving one cut to exactly the limit.
    TARN_TRY(file,
             read_chosen_file(input.path, kind.max_bytes + 1, kind.no_name, kind.read_failure));
    // The name goes in as a view, so file must live until prepare returns; only its bytes are
    // moved out.
    return kind.prepare(paths, file.name, std::move(input.mime_type), input.source,
                        std::move(file.bytes));
}

Result<PreparedAttachment> prepare_file_from_base64(const Preparation& kind,
                                                    const platform::shell::AppPaths& paths,
                                                    PrepareFileFromBase64Input input) {
    TARN_TRY(bytes, decode_caller_base64(input.data));
    return kind.prepare(paths, input.filename, std::move(input.mime_type), input.source,
                        std::move(bytes));
}

Result<PreparedAttachment> prepare_file_from_bytes(const Preparation& kind,
                                                   const platform::shell::AppPaths& paths,
                                                   PrepareFileFromBytesInput input) {
    std::string bytes(input.bytes.begin(), input.bytes.end());
    return kind.prepare(paths, input.filename, std::move(input.mime_type), input.source,
                        std::move(bytes));
}

} // namespace tarn::attachments
