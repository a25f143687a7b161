/*
 * Checks an installation part by part and prints a line for each. Every part is a name with a
 * function that returns success or an error text, and the small helpers turn library, file and
 * process lookups into that form. A failed part does not stop the ones after it, so one run shows
 * everything that is missing.
 */
#include "app/install_check.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/install/layout.hpp"
#include "platform/native/library.hpp"
#include "platform/ocr/tesseract.hpp"
#include "platform/pdf/pages.hpp"
#include "platform/process/run_program.hpp"
#include "platform/result.hpp"
#include "platform/sandbox/landlock_helper.hpp"
#include "platform/whatsapp/sidecar_launch.hpp"

namespace tarn::app {

namespace {

namespace install = platform::install;

// Looking up a symbol proves more than finding the file: the library has to load and export the
// function.
Status symbol_of(std::string_view library, const char* name) {
    auto symbol = platform::native::library_symbol(library, name);
    return symbol ? Status{} : Status(fail(std::move(symbol.error())));
}

Status found(install::Area area, const char* relative, std::string_view what) {
    auto file = install::find_resource(area, relative, what);
    return file ? Status{} : Status(fail(std::move(file.error())));
}

Status confinement_helper() {
    if (platform::sandbox::landlock_helper_program()) {
        return {};
    }
    // The name is passed on as a C string, so the constant must end in a null character.
    return found(install::Area::Libraries, platform::sandbox::kLandlockHelperName.data(),
                 "The confinement helper");
}

// The sidecar loads its library, reads its input and ends when the input does.
Status whatsapp_sidecar() {
    auto command = platform::whatsapp::sidecar_command({});
    if (!command) {
        return fail(std::move(command.error()));
    }
    // Captured output is what lets the failure message below quote the sidecar's standard error.
    command->streams = platform::process::Streams::Capture;
    // The result has two layers: an outer error means that the run itself failed, and an empty
    // inner value means that the 30 seconds ran out and the process was killed. Only after both
    // tests is there an exit status to read.
    auto ran = platform::process::run_program_within(*command, std::chrono::seconds(30),
                                                     platform::process::PastLimit::Kill);
    if (!ran) {
        return fail(std::move(ran.error()));
    }
    if (!*ran) {
        return fail("the WhatsApp sidecar did not end with its input");
    }
    if (!(*ran)->success()) {
        return fail("the WhatsApp sidecar failed: " + (*ran)->standard_error);
    }
    return {};
}

struct Part {
    const char* name;
    std::function<Status()> check;
};

} // namespace

int run_install_check() {
    const Part parts[] = {
        {"Semantic Search: ONNX Runtime",
         [] { return symbol_of("libonnxruntime.so.1", "OrtGetApiBase"); }},
        {"Semantic Search: sqlite-vec", [] { return symbol_of("vec0.so", "sqlite3_vec_init"); }},
        {"PDF pages", [] { return symbol_of(platform::pdf::kPdfModule, "tarn_pdf_open"); }},
        {"OCR", [] { return symbol_of(platform::ocr::kOcrModule, "tarn_ocr_recognize_words"); }},
        {"OCR data",
         [] { return found(install::Area::Data, "tessdata/eng.traineddata", "The OCR data"); }},
        {"Confinement helper", confinement_helper},
        {"WhatsApp sidecar", whatsapp_sidecar},
    };
    int code = 0;
    for (const Part& part : parts) {
        const Status checked = part.check();
        std::printf("%s: %s\n", part.name, checked ? "ok" : checked.error().c_str());
        // Once set to 1 the code stays 1. If only the second of the seven parts fails, the other
        // five still run and the answer is 1.
        code = checked ? code : 1;
    }
    std::fflush(stdout);
    return code;
}

} // namespace tarn::app
