// The OCR module: Tesseract and its OpenMP runtime, loaded at the first page read.
#include "platform/ocr/tesseract.hpp"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <limits>
#include <memory>
#include <mutex>

using tarn::platform::ocr::TesseractWord;

extern "C" tarn::Result<std::vector<TesseractWord>>
tarn_ocr_recognize_words(std::span<const unsigned char> rgb, std::uint32_t width,
                         std::uint32_t height, std::uint32_t resolution,
                         const std::optional<std::string>& tessdata_dir,
                         const std::string& language) {
    using tarn::fail;
    constexpr std::uint64_t kMaxSide = std::numeric_limits<int>::max() / 3;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        rgb.size() < std::uint64_t{width} * height * 3) {
        return fail("image does not hold width x height RGB pixels");
    }
    // Tesseract works on the calling thread alone: its OpenMP helpers meet at a barrier for every
    // step of every text line, and on a busy machine a page then takes minutes instead of a
    // second. Callers read pages side by side instead.
    static std::once_flag serial;
    std::call_once(serial, [] { omp_set_max_active_levels(0); });
    tesseract::TessBaseAPI api;
    if (api.Init(tessdata_dir ? tessdata_dir->c_str() : nullptr, language.c_str()) != 0) {
        return fail("Tesseract could not be initialised for language " + language);
    }
    // Its notes about guessed resolutions would otherwise go to standard error.
    api.SetVariable("debug_file", "/dev/null");
    api.SetImage(rgb.data(), static_cast<int>(width), static_cast<int>(height), 3,
                 static_cast<int>(width * 3));
    if (resolution > 0) {
        api.SetSourceResolution(static_cast<int>(resolution));
    }
    if (api.Recognize(nullptr) != 0) {
        return fail("Tesseract could not recognise the image");
    }
    std::vector<TesseractWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it == nullptr) {
        return words;
    }
    constexpr auto kWord = tesseract::RIL_WORD;
    do {
        const std::unique_ptr<char[]> text(it->GetUTF8Text(kWord));
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        if (text == nullptr || !it->BoundingBox(kWord, &left, &top, &right, &bottom)) {
            continue;
        }
        words.push_back({.text = text.get(),
                         .left = static_cast<float>(left),
                         .top = static_cast<float>(top),
                         .right = static_cast<float>(right),
                         .bottom = static_cast<float>(bottom),
                         .confidence = it->Confidence(kWord) / 100.0F});
    } while (it->Next(kWord));
    return words;
}
