/*
 * Turns a request path into the bytes and content type of an embedded asset. lookup_asset()
 * fetches the compressed entry and unpacks it with Brotli, while resolve_page_request() tries
 * several table paths through a lookup given by the caller. The type comes from the file extension
 * where that is known, otherwise from the bytes.
 */
#include "platform/shell/assets.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/percent_encode.hpp"

#include <brotli/decode.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

namespace tarn::platform::shell {
namespace {

using TypeEntry = std::pair<std::string_view, std::string_view>;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Nothing when the stream is damaged or truncated.
std::optional<std::string> brotli_decompress(std::string_view stream) {
    const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    // Starts at the compressed size and doubles on demand: 100 bytes that unpack to 350 grow the
    // buffer from 100 to 200 to 400, then it is cut to 350. The minimum of 1 matters because
    // doubling 0 would never make room.
    std::string out(std::max<std::size_t>(stream.size(), 1), '\0');
    std::size_t written = 0;
    auto next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t available_in = stream.size();
    for (;;) {
        // Worked out afresh on each pass, since resize() may have moved the buffer.
        std::size_t available_out = out.size() - written;
        auto next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        const auto result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = out.size() - available_out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(out.size() * 2);
            continue;
        }
        // The whole input was offered at once, so a request for more means a truncated stream.
        // Bytes left over after a complete stream are refused too.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
    }
}

std::optional<std::string_view> type_by_extension(std::string_view path) {
    static constexpr std::array<TypeEntry, 19> kTypes{{
        {"html", "text/html"},          {"htm", "text/html"},
        {"css", "text/css"},            {"js", "text/javascript"},
        {"mjs", "text/javascript"},     {"json", "application/json"},
        {"map", "application/json"},    {"txt", "text/plain"},
        {"svg", "image/svg+xml"},       {"png", "image/png"},
        {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},           {"webp", "image/webp"},
        {"ico", "image/x-icon"},        {"wasm", "application/wasm"},
        {"woff2", "font/woff2"},        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
    }};
    // Only the last segment counts, so the dot in "/v1.2/readme" is not taken for an extension.
    // Without a slash, rfind() gives npos, and adding 1 wraps to 0, which keeps the whole path.
    const auto name = path.substr(path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    // Lower-cased to match the table, so "LOGO.PNG" is found as "png". For "data.tar.gz" only "gz"
    // is looked up, which is not listed, and the caller falls back to the bytes.
    const auto extension = text::ascii_lower(name.substr(dot + 1));
    const auto found = std::ranges::find(kTypes, extension, &TypeEntry::first);
    if (found == kTypes.end()) return std::nullopt;
    return found->second;
}

std::string_view sniff_type(std::string_view bytes) {
    // The wasm signature needs its explicit length: it begins with a zero byte, so as a plain C
    // string it would be empty and match every input.
    static constexpr std::array<TypeEntry, 6> kSignatures{{
        {"\x89PNG\r\n\x1a\n", "image/png"},
        {std::string_view("\0asm", 4), "application/wasm"},
        {"wOF2", "font/woff2"},
        {"wOFF", "font/woff"},
        {"GIF8", "image/gif"},
        {"\xFF\xD8\xFF", "image/jpeg"},
    }};
    for (const auto& [signature, type] : kSignatures) {
        if (bytes.starts_with(signature)) return type;
    }
    auto text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // When the text is empty or all whitespace the search returns npos, and the clamp to size()
    // removes everything instead of running past the end.
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    // 14 characters are exactly the length of "<!doctype html", the longest prefix tested.
    const auto head = text::ascii_lower(text.substr(0, 14));
    if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
    if (head.starts_with("<svg")) return "image/svg+xml";
    // Control bytes other than tab, line feed, carriage return and form feed mark the content as
    // binary, even where they are valid UTF-8.
    const bool binary = std::ranges::any_of(bytes, [](unsigned char c) {
        return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f';
    });
    if (!binary && text::is_valid_utf8(bytes)) return "text/plain";
    return "application/octet-stream";
}

}  // namespace

// A missing asset and one that fails to decompress both give nullopt, so callers cannot tell them
// apart.
std::optional<std::string> lookup_asset(std::string_view request_path) {
    const auto stream = detail::compressed_asset(request_path);
    if (!stream) return std::nullopt;
    return brotli_decompress(*stream);
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
    if (const auto type = type_by_extension(path)) return std::string(*type);
    return std::string(sniff_type(bytes));
}

std::optional<ResolvedAsset> resolve_page_request(std::string_view uri_path,
                                                  const AssetLookup& lookup) {
    // Drops one trailing slash, so "/docs/" and "/docs" resolve alike, and "/" becomes empty and
    // then "index.html".
    if (uri_path.ends_with('/')) uri_path.remove_suffix(1);
    auto path = text::replace_invalid_utf8(url::percent_decode(uri_path));
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";

    const auto resolved = [](std::string table_path, std::string bytes) {
        // The type must be worked out before the path and bytes are moved into the result.
        auto type = content_type_for(table_path, bytes);
        return ResolvedAsset{std::move(table_path), std::move(bytes), std::move(type)};
    };
    // The exact name wins over the guesses: "/docs" tries "/docs", "/docs.html" and
    // "/docs/index.html" in turn. The loop variable is a copy, so it can be moved into the result.
    for (auto candidate : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"}) {
        if (auto bytes = lookup(candidate)) return resolved(std::move(candidate), std::move(*bytes));
    }
    spdlog::debug("Asset `{}` not found; fallback to index.html", path);
    // An unknown path such as "/settings/general" gets the main page, typed by the table path
    // "/index.html" and not by the requested one. Nothing is returned only if that entry is
    // missing as well.
    if (auto bytes = lookup("/index.html")) return resolved("/index.html", std::move(*bytes));
    return std::nullopt;
}

}  // namespace tarn::platform::shell
