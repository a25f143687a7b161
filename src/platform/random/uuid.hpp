#pragma once

#include <string>

namespace tarn::platform::random {

// A random version-4 UUID in its lower-case hyphenated form (36 characters).
std::string new_uuid_v4();

}  // namespace tarn::platform::random
