// The PDF module: poppler, loaded at the first PDF opened.
#include "platform/pdf/pages.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <mutex>

#include <fmt/format.h>

namespace tarn::platform::pdf {

namespace {

// Poppler writes every complaint about a damaged file to standard error; the caller reports
// failures itself.
void silence_poppler() {
    // The error function is global to poppler, so it is set once for the process, however many
    // documents are opened.
    static std::once_flag once;
    std::call_once(
        once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// The byte array carries no terminating zero, so the string is built from its range.
std::string utf8(const poppler::ustring& text) {
    const poppler::byte_array bytes = text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

// True for a quarter turn either way, where width and height trade places; an upside-down page
// keeps its sides.
bool quarter_turned(const poppler::page& page) {
    const auto turn = page.orientation();
    return turn == poppler::page::landscape || turn == poppler::page::seascape;
}

// Answers from one unlocked poppler document, making a page object for each call that needs one
// and dropping it afterwards. Indexes count from 0 but error messages from 1, so a failure at
// index 0 names page 1.
class PopplerPages final : public PdfPages {
public:
    explicit PopplerPages(std::unique_ptr<poppler::document> document)
        : document_(std::move(document)) {}

    int page_count() const override;
    PageSize page_size(int index) const override;
    Result<std::string> text(int index) const override;
    Result<std::vector<PdfWord>> words(int index, bool with_fonts) const override;
    Result<RgbImage> render(int index, double dpi) const override;

private:
    std::unique_ptr<poppler::document> document_;
};

int PopplerPages::page_count() const {
    return document_->pages();
}

PageSize PopplerPages::page_size(int index) const {
    std::unique_ptr<poppler::page> page(document_->create_page(index));
    // Null stands for an index out of range or a page poppler cannot load. This call has no way to
    // return an error, so such a page measures 0 x 0.
    if (page == nullptr) {
        return {};
    }
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    const auto width = static_cast<float>(box.width());
    const auto height = static_cast<float>(box.height());
    // The box comes without the page's turn: 612 x 792 on a landscape page is answered as 792 x
    // 612.
    return quarter_turned(*page) ? PageSize{height, width} : PageSize{width, height};
}

Result<std::string> PopplerPages::text(int index) const {
    std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (page == nullptr) {
        return fail(fmt::format("page {} cannot be read", index + 1));
    }
    // An empty rectangle asks for the text of the whole page.
    std::string text =
        utf8(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
    // Poppler ends every line, the last one too, and may end the page with a form feed.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) {
        text.pop_back();
    }
    return text;
}

Result<std::vector<PdfWord>> PopplerPages::words(int index, bool with_fonts) const {
    std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (page == nullptr) {
        return fail(fmt::format("page {} cannot be read", index + 1));
    }
    std::vector<PdfWord> words;
    // Without this option the boxes carry no font information, and both font fields below stay
    // empty.
    const int options = with_fonts ? poppler::page::text_list_include_font : 0;
    for (const poppler::text_box& box : page->text_list(options)) {
        const poppler::rectf bounds = box.bbox();
        PdfWord word{.text = utf8(box.text()),
                     .x = static_cast<float>(bounds.x()),
                     .y = static_cast<float>(bounds.y()),
                     .width = static_cast<float>(bounds.width()),
                     .height = static_cast<float>(bounds.height()),
                     .font_name = std::nullopt,
                     .font_size = std::nullopt};
        if (box.has_font_info()) {
            // The font of the first glyph stands for the whole word, even if the font changes
            // further on.
            word.font_name = box.get_font_name(0);
            word.font_size = static_cast<float>(box.get_font_size());
        }
        words.push_back(std::move(word));
    }
    return words;
}

Result<RgbImage> PopplerPages::render(int index, double dpi) const {
    std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (page == nullptr) {
        return fail(fmt::format("page {} cannot be read", index + 1));
    }
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing |
                              poppler::page_renderer::text_antialiasing);
    // A fixed format of three bytes a pixel, which the copy loop below relies on.
    renderer.set_image_format(poppler::image::format_bgr24);
    const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) {
        return fail(fmt::format("page {} could not be rendered", index + 1));
    }
    RgbImage rgb;
    rgb.width = static_cast<std::uint32_t>(image.width());
    rgb.height = static_cast<std::uint32_t>(image.height());
    // Widened before multiplying, since 32 bits would overflow on large pages: 40000 x 40000 x 3
    // is 4.8 billion bytes.
    rgb.pixels.resize(std::size_t{rgb.width} * rgb.height * 3);
    const char* rows = image.const_data();
    unsigned char* out = rgb.pixels.data();
    for (std::uint32_t y = 0; y < rgb.height; ++y) {
        // Poppler may pad its rows, so each start is found from bytes_per_row; `out` runs on
        // without gaps, as RgbImage promises.
        const char* row = rows + static_cast<std::ptrdiff_t>(y) * image.bytes_per_row();
        for (std::uint32_t x = 0; x < rgb.width; ++x, out += 3) {
            // Swaps the first and third bytes: blue 10, green 20, red 30 in the source becomes 30,
            // 20, 10.
            out[0] = static_cast<unsigned char>(row[x * 3 + 2]);
            out[1] = static_cast<unsigned char>(row[x * 3 + 1]);
            out[2] = static_cast<unsigned char>(row[x * 3]);
        }
    }
    return rgb;
}

} // namespace

} // namespace tarn::platform::pdf

using tarn::platform::pdf::PdfPages;

extern "C" tarn::Result<std::unique_ptr<PdfPages>>
tarn_pdf_open(int file, const std::optional<std::string>& password) {
    using namespace tarn::platform::pdf;
    // Comes before the load, which is where a damaged file would first draw complaints.
    silence_poppler();
    // Through the descriptor, so poppler reads exactly the file that was checked.
    const std::string name = fmt::format("/proc/self/fd/{}", file);
    const std::string secret = password.value_or("");
    // The one password is tried as both owner and user password, so either kind unlocks the file.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_file(name, secret, secret));
    if (document == nullptr) {
        return tarn::fail("file is not a readable PDF");
    }
    // An encrypted file whose password is missing or wrong opens locked.
    if (document->is_locked()) {
        // Tests whether a password was given at all, not what it holds, to tell a wrong one from a
        // missing one.
        return tarn::fail(password ? "incorrect password"
                                   : "file is encrypted and needs a password");
    }
    return std::make_unique<PopplerPages>(std::move(document));
}
