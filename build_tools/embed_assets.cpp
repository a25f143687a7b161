// Build-time tool: compresses every file of the built web interface and writes the sources
// that compile them into the program.
//
//   tarn_embed_assets <ui-dist-folder> <output-folder>
//
// Output: embedded_assets.bin (the Brotli streams back to back), embedded_assets.S (puts the
// blob into a read-only section between two symbols) and embedded_assets_index.cpp (the
// path -> stream table and the script digest list).

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Text compresses best at the highest quality; this runs only when the interface changes.
constexpr int kBrotliQuality = BROTLI_MAX_QUALITY;

struct Asset {
    std::string request_path;  // "/assets/index-1a2b3c4d.js"
    std::string content;
    std::string compressed;
    std::size_t offset = 0;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

void write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<Asset> collect_assets(const fs::path& dist) {
    std::vector<Asset> assets;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        Asset asset;
        asset.request_path = "/" + entry.path().lexically_relative(dist).generic_string();
        asset.content = read_file(entry.path());
        assets.push_back(std::move(asset));
    }
    std::ranges::sort(assets, {}, &Asset::request_path);
    return assets;
}

std::string brotli_compress(std::string_view content) {
    std::string out(BrotliEncoderMaxCompressedSize(content.size()), '\0');
    std::size_t out_size = out.size();
    const bool ok = BrotliEncoderCompress(
        kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
        reinterpret_cast<const std::uint8_t*>(content.data()), &out_size,
        reinterpret_cast<std::uint8_t*>(out.data()));
    if (!ok) throw std::runtime_error("Brotli compression failed");
    out.resize(out_size);
    return out;
}

// Large files dominate the time, so every core takes the next file as it becomes free.
void compress_all(std::vector<Asset>& assets) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic_flag failed = ATOMIC_FLAG_INIT;
    const unsigned workers = std::max(1U, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                             static_cast<unsigned>(assets.size())));
    {
        std::vector<std::jthread> pool;
        for (unsigned i = 0; i < workers; ++i) {
            pool.emplace_back([&] {
                for (std::size_t at = next++; at < assets.size(); at = next++) {
                    try {
                        assets[at].compressed = brotli_compress(assets[at].content);
                    } catch (...) {
                        if (!failed.test_and_set()) failure = std::current_exception();
                        return;
                    }
                }
            });
        }
    }
    if (failure) std::rethrow_exception(failure);
}

bool is_script(std::string_view request_path) {
    return request_path.ends_with(".js") || request_path.ends_with(".mjs");
}

// The source form a content security policy would use: 'sha256-<base64 digest>'.
std::string script_digest(std::string_view content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &digest_size, EVP_sha256(), nullptr) !=
        1) {
        throw std::runtime_error("SHA-256 failed");
    }
    std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, digest_size);
    base64.resize(static_cast<std::size_t>(written));
    return "'sha256-" + base64 + "'";
}

// A C++ or assembler string literal; octal escapes never swallow a following digit.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            constexpr std::string_view digits = "01234567";
            out += '\\';
            out += digits[(c >> 6) & 7];
            out += digits[(c >> 3) & 7];
            out += digits[c & 7];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A global, hidden data label.
std::string assembler_label(const std::string& name) {
    return "    .globl " + name + "\n    .hidden " + name + "\n    .type " + name + ", @object\n" +
           name + ":\n";
}

std::string assembler_source(const fs::path& blob) {
    std::string s;
    s += "/* Generated by tarn_embed_assets: the compressed interface files. */\n";
    s += "    .section .rodata.tarn_embedded_assets, \"a\", @progbits\n";
    s += "    .balign 16\n";
    s += assembler_label("tarn_embedded_assets_start");
    s += "    .incbin " + literal(fs::absolute(blob).string()) + "\n";
    s += assembler_label("tarn_embedded_assets_end");
    s += "    .section .note.GNU-stack, \"\", @progbits\n";
    return s;
}

std::string index_source(const std::vector<Asset>& assets) {
    std::vector<std::string> digests;
    for (const auto& asset : assets) {
        if (is_script(asset.request_path)) digests.push_back(script_digest(asset.content));
    }

    std::string s;
    s += "// Generated by tarn_embed_assets from the built interface. Do not edit.\n";
    s += "#include \"platform/shell/assets.hpp\"\n\n";
    s += "#include <array>\n#include <cstddef>\n#include <string_view>\n#include <unordered_map>\n\n";
    s += "extern \"C\" const char tarn_embedded_assets_start[];\n";
    s += "extern \"C\" const char tarn_embedded_assets_end[];\n\n";
    s += "namespace tarn::platform::shell {\nnamespace {\n\n";
    s += "struct EmbeddedAsset {\n    std::string_view path;\n    std::size_t offset;\n"
         "    std::size_t size;\n};\n\n";
    s += "constexpr std::array<EmbeddedAsset, " + std::to_string(assets.size()) + "> kAssets{{\n";
    for (const auto& asset : assets) {
        s += "    {" + literal(asset.request_path) + ", " + std::to_string(asset.offset) + ", " +
             std::to_string(asset.compressed.size()) + "},\n";
    }
    s += "}};\n\n";
    s += "constexpr std::array<std::string_view, " + std::to_string(digests.size()) +
         "> kScriptDigests{";
    if (!digests.empty()) {
        s += "{\n";
        for (const auto& digest : digests) s += "    " + literal(digest) + ",\n";
        s += "}";
    }
    s += "};\n\n";
    s += "}  // namespace\n\n";
    s += R"(std::optional<std::string_view> detail::compressed_asset(std::string_view request_path) {
    static const auto by_path = [] {
        std::unordered_map<std::string_view, const EmbeddedAsset*> map;
        map.reserve(kAssets.size());
        for (const auto& asset : kAssets) map.emplace(asset.path, &asset);
        return map;
    }();
    const auto found = by_path.find(request_path);
    if (found == by_path.end()) return std::nullopt;
    const std::string_view blob(
        tarn_embedded_assets_start,
        static_cast<std::size_t>(tarn_embedded_assets_end - tarn_embedded_assets_start));
    return blob.substr(found->second->offset, found->second->size);
}

std::size_t embedded_asset_count() { return kAssets.size(); }

std::span<const std::string_view> script_digests() { return kScriptDigests; }

}  // namespace tarn::platform::shell
)";
    return s;
}

void embed(const fs::path& dist, const fs::path& out_dir) {
    if (!fs::is_regular_file(dist / "index.html")) {
        throw std::runtime_error(dist.string() + " holds no built interface (index.html missing)");
    }
    auto assets = collect_assets(dist);
    compress_all(assets);

    std::string blob;
    for (auto& asset : assets) {
        asset.offset = blob.size();
        blob += asset.compressed;
    }

    fs::create_directories(out_dir);
    const auto blob_path = out_dir / "embedded_assets.bin";
    write_file(blob_path, blob);
    write_file(out_dir / "embedded_assets.S", assembler_source(blob_path));
    write_file(out_dir / "embedded_assets_index.cpp", index_source(assets));

    std::size_t original = 0;
    for (const auto& asset : assets) original += asset.content.size();
    std::cout << "Embedded " << assets.size() << " interface files: " << original << " bytes -> "
              << blob.size() << " bytes compressed\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <ui-dist-folder> <output-folder>\n";
        return 2;
    }
    try {
        embed(argv[1], argv[2]);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "tarn_embed_assets: " << error.what() << '\n';
        return 1;
    }
}
