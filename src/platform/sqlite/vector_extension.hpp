#pragma once

#include "platform/result.hpp"

namespace tarn::platform::sqlite {

// Loads sqlite-vec (vec0.so from the native library folder) once per process and registers it
// as an automatic extension, so every connection opened afterwards has the vec0 module and
// vec_version(). Later calls answer the first call's outcome.
Status register_vector_extension();

} // namespace tarn::platform::sqlite
