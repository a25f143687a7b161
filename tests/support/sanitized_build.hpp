#pragma once

namespace tarn::testing {

// Whether these tests were built with AddressSanitizer (scripts/test-sanitized), a build that is
// run by the tests only, never installed or packaged.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

} // namespace tarn::testing
