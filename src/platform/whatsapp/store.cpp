/*
 * Renders a StoreError as text: the kind picks the prefix, and whatever is neither Io nor Database
 * gets the serialization wording.
 */
#include "platform/whatsapp/store.hpp"

namespace tarn::platform::whatsapp {

std::string describe(const StoreError& error) {
    switch (error.kind) {
    case StoreError::Kind::Io:
        return "I/O error: " + error.message;
    case StoreError::Kind::Database:
        return "database error: " + error.message;
    case StoreError::Kind::Serialization:
        break;
    }
    return "serialization error: " + error.message;
}

} // namespace tarn::platform::whatsapp
