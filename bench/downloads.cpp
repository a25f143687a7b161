// Bytes per second of one 512 MiB model file fetched from the loopback hub into a partial file by
// the resumable transfer, against the curl program fetching the same address into a file, in the
// same run; and what resuming costs: the second half of the file after a stop, against a fresh
// transfer of a file that size. Prints figures with the goal; asserts nothing.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "fakes/fake_huggingface_hub.hpp"
#include "goal_row.hpp"
#include "models/downloads/file_transfer.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace downloads = tarn::models::downloads;

constexpr std::size_t kFileBytes = std::size_t{512} << 20;
constexpr int kRounds = 3;
// Of curl's rate on the same address.
constexpr double kGoal = 0.8;

double mib_per_second(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / (1 << 20) / seconds;
}

// The best of a few curl runs into a file, in seconds.
double curl_seconds(const std::string& url, const std::filesystem::path& target) {
    double best = -1;
    const std::string command = fmt::format("curl -s -f -L -o '{}' '{}'", target.string(), url);
    for (int round = 0; round < kRounds; ++round) {
        const auto started = Clock::now();
        if (std::system(command.c_str()) != 0) {
            tarn::bench::fail_with("curl could not fetch the file");
        }
        const double seconds = tarn::bench::seconds_since(started);
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// One transfer into `part`, continuing from what it holds; seconds.
double transfer_seconds(tarn::platform::runtime::Runtime& runtime,
                        tarn::platform::http::Client& client, const std::string& url,
                        const std::filesystem::path& part, std::uint64_t size) {
    downloads::ResumableDownload download;
    download.url = url;
    download.part_path = part;
    download.resume_offset = downloads::partial_length(part);
    download.expected_size = size;
    download.limits.timeout = std::chrono::milliseconds(0);
    download.on_progress = [](std::uint64_t) {};
    auto signals = std::make_shared<downloads::JobSignals>();
    const auto started = Clock::now();
    const auto moved = runtime.block_on(
        downloads::download_file_resumable(client, std::move(download), std::move(signals)));
    const double seconds = tarn::bench::seconds_since(started);
    if (!moved || *moved != size) {
        tarn::bench::fail_with(moved ? "the transfer came back short" : moved.error().message);
    }
    return seconds;
}

} // namespace

int main() {
    tarn::testing::TempDir dir("tarn-bench-downloads");
    tarn::testing::FakeHuggingFaceHub hub;
    std::string content(kFileBytes, '\0');
    for (std::size_t index = 0; index < content.size(); index += 4096) {
        content[index] = static_cast<char>(index / 4096);
    }
    hub.put("bench/model", "model.gguf", {.content = content, .etag = "\"bench\""});
    hub.put("bench/model", "half.gguf",
            {.content = content.substr(0, kFileBytes / 2), .etag = "\"half\""});
    const std::string url = hub.url() + "/bench/model/resolve/main/model.gguf";
    const std::string half_url = hub.url() + "/bench/model/resolve/main/half.gguf";

    tarn::platform::runtime::Runtime runtime(2, 2);
    tarn::platform::http::Client client;
    const auto part = dir / "model.part";

    double ours = -1;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove(part);
        const double seconds = transfer_seconds(runtime, client, url, part, kFileBytes);
        ours = ours < 0 ? seconds : std::min(ours, seconds);
    }
    const double curl = curl_seconds(url, dir / "curl.bin");
    const double ratio = curl / ours;
    std::printf("downloads: %zu MiB from the loopback hub into a partial file %s\n",
                kFileBytes >> 20, tarn::bench::machine_load().c_str());
    std::printf("  resumable transfer  %8.1f MiB/s  (best of %d)\n",
                mib_per_second(kFileBytes, ours), kRounds);
    std::printf("  curl -o file        %8.1f MiB/s  (floor: the same bytes, same server)\n",
                mib_per_second(kFileBytes, curl));
    std::printf("  ratio %.2f x of curl, goal >= %.1f x: %s\n", ratio, kGoal,
                ratio >= kGoal ? "met" : "NOT met");
    // The rate goal as a time: at most 1 / kGoal of curl's time for the same bytes.
    tarn::bench::print_goal_row(
        {"512 MiB model download vs curl -o file", ours * 1000, curl * 1000, 1 / kGoal});

    double resumed = -1;
    double fresh = -1;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove(part);
        {
            std::FILE* file = std::fopen(part.c_str(), "wb");
            std::fwrite(content.data(), 1, kFileBytes / 2, file);
            std::fclose(file);
        }
        const double second_half = transfer_seconds(runtime, client, url, part, kFileBytes);
        resumed = resumed < 0 ? second_half : std::min(resumed, second_half);
        const auto half_part = dir / "half.part";
        std::filesystem::remove(half_part);
        const double whole_half =
            transfer_seconds(runtime, client, half_url, half_part, kFileBytes / 2);
        fresh = fresh < 0 ? whole_half : std::min(fresh, whole_half);
    }
    std::printf("  resume of the second %zu MiB  %7.1f ms; a fresh file that size %7.1f ms; "
                "overhead %+.1f ms (floor: the fresh transfer)\n",
                (kFileBytes / 2) >> 20, resumed * 1000, fresh * 1000, (resumed - fresh) * 1000);
    tarn::bench::print_figure_row("download resumed at half vs a fresh half-size file",
                                  resumed * 1000, fresh * 1000);
    return 0;
}
