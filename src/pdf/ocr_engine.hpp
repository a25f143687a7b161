#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pages.hpp"
#include "platform/result.hpp"

namespace tarn::pdf {

// What every recognition is told: Tesseract language codes joined by "+", and the image's
// resolution in pixels per inch (0 when unknown).
struct OcrOptions {
    std::string language;
    std::uint32_t resolution = 0;
};

// Reads the words of a page image: packed 8-bit RGB, rows top to bottom.
class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    virtual std::string_view name() const = 0;
    virtual Result<std::vector<OcrResult>> recognize(std::span<const unsigned char> rgb,
                                                     std::uint32_t width, std::uint32_t height,
                                                     const OcrOptions& options) const = 0;
};

// Tesseract's words of the image as it is, for language codes joined by "+" (two-letter codes
// mapped to Tesseract's), keeping words above 0.3 confidence that are not blank.
Result<std::vector<OcrResult>> recognize_with_tesseract(std::span<const unsigned char> rgb,
                                                        std::uint32_t width, std::uint32_t height,
                                                        const std::optional<std::string>& tessdata,
                                                        const OcrOptions& options);

// Reads the image as rendered and, when that does not look like good text, turned a quarter, a
// half and three quarters; answers the run the quality score prefers.
class OrientationAwareTesseractOcrEngine final : public OcrEngine {
public:
    explicit OrientationAwareTesseractOcrEngine(std::optional<std::string> tessdata)
        : tessdata_(std::move(tessdata)) {}

    std::string_view name() const override { return "tesseract-orientation-aware"; }
    Result<std::vector<OcrResult>> recognize(std::span<const unsigned char> rgb,
                                             std::uint32_t width, std::uint32_t height,
                                             const OcrOptions& options) const override;

private:
    std::optional<std::string> tessdata_;
};

} // namespace tarn::pdf
