/*
 * Turns a caller's image into a stored attachment. The name is cut to its base name, the source
 * and the image are checked, and the record is then built from what the checks returned. Storing
 * comes last, after both checks.
 */
#include "attachments/images/prepare_image.hpp"

#include "attachments/images/validate.hpp"
#include "attachments/naming.hpp"
#include "attachments/store.hpp"
#include "platform/try.hpp"

namespace tarn::attachments::images {

Result<PreparedAttachment> prepare_image_attachment(const platform::shell::AppPaths& paths,
                                                    std::string_view name,
                                                    std::optional<std::string> /*mime_type*/,
                                                    const std::optional<std::string>& source,
                                                    std::string bytes) {
    // Done before the image check, which refuses a blank name.
    std::string display_name = basename(name);
    TARN_TRY(label, validate_source(source));
    TARN_TRY(image, validate_image_attachment(display_name, bytes));
    // Format and sides come from the validated header, not from the caller. The label and name are
    // moved in here, so neither may be used afterwards.
    CheckedAttachment checked{
        .kind = "image",
        .source = std::move(label),
        .display_name = std::move(display_name),
        .mime_type = std::string(media_type(image.format)),
        .metadata = {.text = std::nullopt,
                     .image = ImageAttachmentMetadata{image.width, image.height, false}},
        .save_failure = "Failed to save attached image: {}",
    };
    return store_attachment(paths, std::move(checked), bytes);
}

} // namespace tarn::attachments::images
