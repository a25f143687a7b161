#pragma once

#include <string_view>

namespace tarn::app {

inline constexpr std::string_view kInstallCheckArgument = "--check-install";

// Loads what the program needs beside it (the libraries of Semantic Search, PDFs and OCR, the
// OCR data, the confinement helper) and starts the WhatsApp sidecar once, without a window; one
// line per part on standard output. Answers the exit code: 0 when every part loaded.
int run_install_check();

} // namespace tarn::app
