#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace tarn::platform::pdf {

// Packed 8-bit RGB pixels, rows top to bottom without padding.
struct RgbImage {
    std::vector<unsigned char> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One word of a page's text layer, in page units (points) with y downwards.
struct PdfWord {
    std::string text;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    std::optional<std::string> font_name;
    std::optional<float> font_size;
};

struct PageSize {
    float width = 0;
    float height = 0;
};

// An open PDF as the PDF module (poppler, loaded at the first PDF opened) reads it; see
// PdfDocument for what each call answers.
class PdfPages {
public:
    virtual ~PdfPages() = default;
    virtual int page_count() const = 0;
    virtual PageSize page_size(int index) const = 0;
    virtual Result<std::string> text(int index) const = 0;
    virtual Result<std::vector<PdfWord>> words(int index, bool with_fonts) const = 0;
    virtual Result<RgbImage> render(int index, double dpi) const = 0;
};

// What the PDF module exports as "tarn_pdf_open": the file behind the descriptor `file` (which
// the caller keeps open), unlocked with the password when one is given.
using OpenPdfPages = Result<std::unique_ptr<PdfPages>>(int file,
                                                       const std::optional<std::string>& password);
inline constexpr const char* kPdfModule = "libtarn_pdf_poppler.so";

} // namespace tarn::platform::pdf
