/*
 * Writes the metadata key by key, so an absent text or image gives no key; with both absent the
 * result is {}.
 */
#include "attachments/records.hpp"

namespace tarn::json {

Json Codec<attachments::AttachmentMetadata>::write(
    const attachments::AttachmentMetadata& metadata) {
    Json object = Json::object();
    if (metadata.text) {
        object["text"] = json::write(*metadata.text);
    }
    if (metadata.image) {
        object["image"] = json::write(*metadata.image);
    }
    return object;
}

} // namespace tarn::json
