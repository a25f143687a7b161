#pragma once

#include <memory>
#include <optional>

#include "platform/fs/unique_fd.hpp"
#include "platform/pdf/pages.hpp"
#include "platform/result.hpp"

namespace tarn::platform::pdf {

// A PDF opened with poppler. Not safe for use from several threads at once.
class PdfDocument {
public:
    // Opens the file behind `file` (kept open while the document lives), unlocked with the
    // password when one is given. Errors: "file is encrypted and needs a password",
    // "incorrect password", "file is not a readable PDF".
    static Result<PdfDocument> open(fs::UniqueFd file, const std::optional<std::string>& password);

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    int page_count() const;
    // The crop box's size as shown, the page's own turn applied; `index` counts from 0.
    PageSize page_size(int index) const;
    // The page's text in reading order, as pdftotext lays it out by default.
    Result<std::string> text(int index) const;
    // The words in reading order, with their fonts when asked (which costs about half as much
    // again).
    Result<std::vector<PdfWord>> words(int index, bool with_fonts) const;
    // The page rendered at `dpi` on white.
    Result<RgbImage> render(int index, double dpi) const;

private:
    PdfDocument(fs::UniqueFd file, std::unique_ptr<PdfPages> pages);

    fs::UniqueFd file_;
    std::unique_ptr<PdfPages> pages_;
};

} // namespace tarn::platform::pdf
