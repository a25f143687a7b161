/*
 * Looks up functions in shared libraries at run time and checks that the expected ones are there
 * and that a failed lookup gives a readable error.
 */
#include "platform/native/library.hpp"

#include <gtest/gtest.h>

#include "platform/ocr/tesseract.hpp"
#include "platform/pdf/pages.hpp"

namespace tarn::platform::native {
namespace {

TEST(NativeLibrary, TheModulesExportWhatTheCoreCalls) {
    // The type argument is the signature the caller will use; the lookup itself goes by name.
    EXPECT_TRUE(library_function<pdf::OpenPdfPages>(pdf::kPdfModule, "tarn_pdf_open"));
    EXPECT_TRUE(library_function<ocr::RecognizeWords>(ocr::kOcrModule, "tarn_ocr_recognize_words"));
    EXPECT_TRUE(library_symbol("libonnxruntime.so.1", "OrtGetApiBase"));
}

TEST(NativeLibrary, AMissingLibraryOrSymbolIsAClearErrorEveryTime) {
    // The second turn shows that a failed load is reported again in full.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto missing = library_symbol("libtarn_no_such_module.so", "entry");
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().starts_with("could not load ")) << missing.error();
        EXPECT_NE(missing.error().find("libtarn_no_such_module.so"), std::string::npos);
    }
    // This library does load, so the error names the symbol. Only its end is compared, as a path
    // may precede the file name.
    const auto symbol = library_symbol("vec0.so", "no_such_entry");
    ASSERT_FALSE(symbol);
    EXPECT_TRUE(symbol.error().ends_with("vec0.so has no no_such_entry")) << symbol.error();
}

} // namespace
} // namespace tarn::platform::native
