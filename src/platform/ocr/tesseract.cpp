#include "platform/ocr/tesseract.hpp"

#include "platform/native/library.hpp"
#include "platform/try.hpp"

namespace tarn::platform::ocr {

Result<std::vector<TesseractWord>> recognize_words(std::span<const unsigned char> rgb,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t resolution,
                                                   const std::optional<std::string>& tessdata_dir,
                                                   const std::string& language) {
    TARN_TRY(recognize,
             native::library_function<RecognizeWords>(kOcrModule, "tarn_ocr_recognize_words"));
    return recognize(rgb, width, height, resolution, tessdata_dir, language);
}

} // namespace tarn::platform::ocr
