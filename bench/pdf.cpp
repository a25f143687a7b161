// Figures for tool_pdf_parse through the real command table; prints, never asserts.
//   bench_pdf [rounds]
// Text: a generated 200-page PDF parsed to text, against `pdftotext` of the same file (goal: at
// most 1.2x). OCR: one scanned page parsed with OCR, against the `tesseract` command line on the
// same page rendered at the same resolution by `pdftoppm` (goal: at most 1.1x), also printed
// against that command on one thread, as the tool runs Tesseract. Medians of the rounds, each
// floor measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/commands/table.hpp"
#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/process/run_program.hpp"
#include "policies/mount/state.hpp"
#include "support/command_harness.hpp"
#include "support/pdf_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn;
using tarn::bench::machine_load;
using tarn::bench::median_ms;

constexpr double kTextGoal = 1.2;
constexpr double kOcrGoal = 1.1;

// Runs a program that must succeed. Its streams are captured so that its output does not mix with
// the printed figures and its error text can be shown.
void run(const std::string& program, std::vector<std::string> arguments) {
    auto exit = platform::process::run_program({.program = program,
                                                .arguments = std::move(arguments),
                                                .streams = platform::process::Streams::Capture});
    if (!exit || !exit->success()) {
        // A program that ran but failed is reported by its standard error; one that could not be
        // run has no such text, so the error of the attempt is shown instead.
        tarn::bench::fail_with(
            fmt::format("{} failed: {}", program, exit ? exit->standard_error : exit.error()));
    }
}

std::vector<testing::PdfPageSpec> text_pages(int count) {
    std::vector<testing::PdfPageSpec> pages;
    for (int page = 0; page < count; ++page) {
        testing::PdfPageSpec text_page;
        // Forty lines on each page make 8,000 lines for 200 pages. The page and line numbers start
        // at one and keep every line different.
        for (int line = 0; line < 40; ++line) {
            text_page.text_lines.push_back(
                fmt::format("Page {} line {}: the quick brown fox jumps over the lazy dog again.",
                            page + 1, line + 1));
        }
        pages.push_back(std::move(text_page));
    }
    return pages;
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one
    // measurement to take a median of.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    tarn::testing::TempDir temp("tarn-bench-pdf");
    // Symbolic links are resolved once here, so the allowlist, the workspace root and the file
    // paths all spell the folder the same way.
    const fs::path root = fs::canonical(temp.path());
    tarn::testing::CommandHarness harness;
    auto mounts = std::make_shared<policies::mount::MountPolicyState>(root);
    // The bench's own folder is the one allowlisted root, and all the PDFs given to the tool lie
    // below it. The policy is handed to the app before the first command is called.
    mounts->replace_allowlist({{{root.string(), true, std::nullopt}}, {}});
    harness.app().manage(mounts);
    const commands::Registry registry = app::commands::build_command_registry();
    // Calls the command as a caller would, so a timed parse includes the command's own overhead
    // and the building of its answer. The generated text exceeds the inline limit: 8,000 lines of
    // at least 65 characters come to 520,000.
    const auto parse = [&](const fs::path& path, bool ocr) {
        const auto answer = harness.call(registry, "tool_pdf_parse",
                                         {{"path", path.string()},
                                          {"ocrEnabled", ocr},
                                          {"maxInlineChars", 300000},
                                          {"workspaceRoot", root.string()}});
        // A call can fail as a command or answer normally with success not set to true; either one
        // ends the bench, so a failed parse is not counted as a fast one.
        if (!answer.ok || answer.value["success"] != true) {
            tarn::bench::fail_with(answer.value.dump());
        }
    };

    const fs::path text_pdf = root / "text-200.pdf";
    testing::write_pdf(text_pdf, text_pages(200));
    const fs::path scan_pdf = root / "scan.pdf";
    testing::write_pdf(scan_pdf, {testing::scan_page({
                                     "Press the record button to start a new track.",
                                     "Set the tempo with the control knob and play",
                                     "the sequence from the start. This simple song",
                                     "will use the notes you have played before.",
                                 })});
    // With -singlefile no page number is added to the name, so the image is exactly scan.png,
    // which the tesseract runs below open. Rendering happens outside the timed runs: the tesseract
    // floor starts from a finished image, while the tool starts from the PDF.
    run("pdftoppm",
        {"-r", "150", "-png", "-singlefile", scan_pdf.string(), (root / "scan").string()});

    fmt::print("bench_pdf: median of {} rounds  {}\n", rounds, machine_load());
    const double text_ms = median_ms(rounds, [&] { parse(text_pdf, false); });
    // The same text file with OCR switched on shows what the option costs when every page already
    // has text.
    const double text_ocr_ms = median_ms(rounds, [&] { parse(text_pdf, true); });
    // This floor includes starting a process and writing the text file in each round.
    const double pdftotext_ms = median_ms(rounds, [&] {
        run("pdftotext", {text_pdf.string(), (root / "text.txt").string()});
    });
    fmt::print("text, 200 pages: parse {:.1f} ms ({:.2f}x; OCR on, no page needing it: {:.1f} ms "
               "{:.2f}x); floor pdftotext {:.1f} ms; goal <= {:.1f}x  {}\n",
               text_ms, text_ms / pdftotext_ms, text_ocr_ms, text_ocr_ms / pdftotext_ms,
               pdftotext_ms, kTextGoal, machine_load());

    const double ocr_ms = median_ms(rounds, [&] { parse(scan_pdf, true); });
    const double tesseract_ms = median_ms(rounds, [&] {
        // Tesseract takes an output base and appends .txt itself, so this writes scan-out.txt; the
        // one-thread run below overwrites it.
        run("tesseract", {(root / "scan.png").string(), (root / "scan-out").string()});
    });
    // The tool keeps Tesseract on one thread per page; the command line on one thread as well.
    const double serial_ms = median_ms(rounds, [&] {
        // Going through env sets the limit for the child alone and leaves this process's
        // environment, and so the tool's own runs, unchanged.
        run("env", {"OMP_THREAD_LIMIT=1", "tesseract", (root / "scan.png").string(),
                    (root / "scan-out").string()});
    });
    fmt::print("OCR, one scanned page at 150 dpi: parse {:.1f} ms ({:.2f}x); floor tesseract "
               "{:.1f} ms (on one thread {:.1f} ms, {:.2f}x); goal <= {:.1f}x  {}\n",
               ocr_ms, ocr_ms / tesseract_ms, tesseract_ms, serial_ms, ocr_ms / serial_ms, kOcrGoal,
               machine_load());
    // Only the default text parse and the OCR against plain tesseract carry goals; the other two
    // comparisons are recorded as figures.
    tarn::bench::print_goal_row(
        {"PDF text of 200 pages vs pdftotext", text_ms, pdftotext_ms, kTextGoal});
    tarn::bench::print_figure_row("PDF text of 200 pages, OCR on, vs pdftotext", text_ocr_ms,
                                  pdftotext_ms);
    tarn::bench::print_goal_row(
        {"PDF OCR of one scanned page vs tesseract", ocr_ms, tesseract_ms, kOcrGoal});
    tarn::bench::print_figure_row("PDF OCR of one scanned page vs one-thread tesseract", ocr_ms,
                                  serial_ms);
    return 0;
}
