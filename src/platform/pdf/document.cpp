/*
 * Resolves the PDF module's open function by name, lets it open the file and forwards each query
 * to the PdfPages it returned. The module borrows the descriptor; PdfDocument owns it and the
 * pages together.
 */
#include "platform/pdf/document.hpp"

#include "platform/native/library.hpp"
#include "platform/try.hpp"

namespace tarn::platform::pdf {

// Members are destroyed in reverse order of declaration, so the pages go before the descriptor
// they were opened from is closed.
PdfDocument::PdfDocument(fs::UniqueFd file, std::unique_ptr<PdfPages> pages)
    : file_(std::move(file)), pages_(std::move(pages)) {}

PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

Result<PdfDocument> PdfDocument::open(fs::UniqueFd file,
                                      const std::optional<std::string>& password) {
    TARN_TRY(open_pages, native::library_function<OpenPdfPages>(kPdfModule, "tarn_pdf_open"));
    TARN_TRY(pages, open_pages(file.get(), password));
    return PdfDocument(std::move(file), std::move(pages));
}

int PdfDocument::page_count() const {
    return pages_->page_count();
}

PageSize PdfDocument::page_size(int index) const {
    return pages_->page_size(index);
}

Result<std::string> PdfDocument::text(int index) const {
    return pages_->text(index);
}

Result<std::vector<PdfWord>> PdfDocument::words(int index, bool with_fonts) const {
    return pages_->words(index, with_fonts);
}

Result<RgbImage> PdfDocument::render(int index, double dpi) const {
    return pages_->render(index, dpi);
}

} // namespace tarn::platform::pdf
