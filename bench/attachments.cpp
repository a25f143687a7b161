// Figures for preparing attachments through the real command table; prints, never asserts.
//   bench_attachments [rounds]
// Goal: preparing a 20 MiB PNG and a 10 MiB text file from a path costs little more than the
// floor measured in the same run: reading the same bytes from disk and decoding them with the
// decoder directly (libpng for the image, a UTF-8 pass for the text). Text files above 5 MiB are
// refused after the read, so the 10 MiB text is timed as that refusal and a 5 MiB text beside
// it as the largest accepted one.

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "attachments/images/png_codec.hpp"
#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/utf8.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarn;
using tarn::bench::median_ms;
namespace fs = std::filesystem;

// Noise does not compress, so the PNG is about as large as its pixels: just under 20 MiB.
std::string noise_png() {
    attachments::images::DecodedImage image{{2640, 2640}, 3, 8, {}};
    image.samples.resize(std::size_t{2640} * 2640 * 3);
    std::mt19937 random(7);
    std::ranges::generate(image.samples, [&] { return static_cast<char>(random()); });
    return attachments::images::encode_png(image).value();
}

std::string text_of(std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += "A line of plain text with a caf\u00e9 in it, as a log would have.\n";
    }
    text.resize(size);
    return text;
}

// The floor for an image: the file's bytes, then every pixel through libpng's own reader.
void read_and_decode_png(const fs::path& path) {
    const std::string bytes = platform::fs::read_file(path).value();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
}

void read_and_decode_text(const fs::path& path) {
    const std::string bytes = platform::fs::read_file(path).value();
    if (!platform::text::is_valid_utf8(bytes)) {
        std::abort();
    }
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    testing::TempDir folder("tarn-bench-attachments");
    testing::CommandHarness harness;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const fs::path png = write("noise.png", noise_png());
    const fs::path text10 = write("ten.txt", text_of(10 * 1024 * 1024));
    const fs::path text5 = write("five.txt", text_of(5 * 1024 * 1024));

    const auto prepare = [&](const char* command, const fs::path& path, bool accepted) {
        return [&harness, command, path, accepted] {
            const auto answer = harness.call(command, {{"input", {{"path", path.string()}}}});
            if (answer.ok != accepted) {
                std::fprintf(stderr, "%s: %s\n", command, answer.value.dump().c_str());
                std::abort();
            }
        };
    };
    const double png_ms =
        median_ms(rounds, prepare("attachment_prepare_image_file_from_path", png, true));
    const double png_floor_ms = median_ms(rounds, [&] { read_and_decode_png(png); });
    const double text10_ms =
        median_ms(rounds, prepare("attachment_prepare_text_file_from_path", text10, false));
    const double text10_floor_ms = median_ms(rounds, [&] { read_and_decode_text(text10); });
    const double text5_ms =
        median_ms(rounds, prepare("attachment_prepare_text_file_from_path", text5, true));
    const double text5_floor_ms = median_ms(rounds, [&] { read_and_decode_text(text5); });
    fmt::print("bench_attachments: median of {} rounds  {}\n", rounds, tarn::bench::machine_load());
    fmt::print("PNG {:.1f} MiB: prepare {:.1f} ms; floor (read + libpng decode) {:.1f} ms  {}\n",
               static_cast<double>(fs::file_size(png)) / (1024 * 1024), png_ms, png_floor_ms,
               tarn::bench::machine_load());
    fmt::print("text 10 MiB (refused as too large): prepare {:.1f} ms; floor (read + UTF-8) {:.1f} "
               "ms  {}\n",
               text10_ms, text10_floor_ms, tarn::bench::machine_load());
    fmt::print("text 5 MiB (stored): prepare {:.1f} ms; floor (read + UTF-8) {:.1f} ms  {}\n",
               text5_ms, text5_floor_ms, tarn::bench::machine_load());
    tarn::bench::print_figure_row("20 MiB PNG attachment vs read + libpng", png_ms, png_floor_ms);
    tarn::bench::print_figure_row("10 MiB text attachment refused vs read + UTF-8", text10_ms,
                                  text10_floor_ms);
    tarn::bench::print_figure_row("5 MiB text attachment vs read + UTF-8", text5_ms,
                                  text5_floor_ms);
    return 0;
}
