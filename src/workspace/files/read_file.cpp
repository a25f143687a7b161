#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "workspace/files/file_tools.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {

namespace {

using platform::text::Utf8Checker;

constexpr std::size_t kReadPieceBytes = 64 << 10;

// The lines asked for, taken from the file piece by piece while the whole file is checked for
// UTF-8: of each line only its first kMaxReadLineBytes are kept, and nothing past the last line
// asked for, so that neither a huge file nor one endless line is ever held whole.
class LineSelection {
public:
    LineSelection(std::uint64_t first, std::uint64_t end) : first_(first), end_(end) {}

    // Takes the next piece of the file; false once it is not UTF-8. Past the lines wanted the
    // rest is only checked, so the answer is the same whichever lines are asked for.
    bool add(std::string_view piece) {
        while (!done() && !piece.empty()) {
            const std::size_t feed = piece.find('\n');
            const std::string_view part = piece.substr(0, feed);
            const std::size_t taken = feed == std::string_view::npos ? part.size() : feed + 1;
            if (!utf8_.add(piece.substr(0, taken))) {
                return false;
            }
            add_to_line(part);
            if (feed != std::string_view::npos) {
                end_line();
            }
            piece.remove_prefix(taken);
        }
        return piece.empty() || utf8_.add(piece);
    }

    // The end of the file: its last line need not end with a line feed.
    void finish() {
        if (!done() && line_bytes_ > 0) {
            end_line();
        }
    }

    // Whether the bytes read are UTF-8, the last character finished.
    bool is_utf8() const { return utf8_.complete(); }
    std::string take_output() { return std::move(output_); }

private:
    bool done() const { return stopped_ || index_ >= end_; }

    void add_to_line(std::string_view part) {
        if (part.empty()) {
            return;
        }
        line_bytes_ += part.size();
        ends_with_return_ = part.back() == '\r';
        if (index_ >= first_ && kept_.size() < kMaxReadLineBytes + 1) {
            kept_.append(part.substr(0, kMaxReadLineBytes + 1 - kept_.size()));
        }
    }

    void end_line() {
        if (index_ >= first_) {
            append(shown_line());
        }
        ++index_;
        kept_.clear();
        line_bytes_ = 0;
        ends_with_return_ = false;
    }

    std::string shown_line() const {
        const std::uint64_t length = line_bytes_ - (ends_with_return_ ? 1 : 0);
        if (length <= kMaxReadLineBytes) {
            return fmt::format("{}\t{}", index_ + 1, std::string_view(kept_).substr(0, length));
        }
        const std::size_t cut =
            platform::text::char_boundary_at_or_before(kept_, kMaxReadLineBytes);
        return fmt::format("{}\t{} [line cut to its first {} of {} bytes]", index_ + 1,
                           std::string_view(kept_).substr(0, cut), cut, length);
    }

    void append(const std::string& line) {
        const std::size_t separator = index_ > first_ ? 1 : 0;
        if (output_.size() + separator + line.size() > kMaxReadFileOutputBytes) {
            output_ += fmt::format("{}[Output stopped at {} bytes, before line {}. Read on with "
                                   "start_line {}.]",
                                   separator != 0 ? "\n" : "", kMaxReadFileOutputBytes, index_ + 1,
                                   index_ + 1);
            stopped_ = true;
            return;
        }
        if (separator != 0) {
            output_ += '\n';
        }
        output_ += line;
    }

    std::uint64_t first_;
    std::uint64_t end_;
    // The line being read, counted from 0; its byte count and the part of it kept.
    std::uint64_t index_ = 0;
    std::uint64_t line_bytes_ = 0;
    bool ends_with_return_ = false;
    std::string kept_;
    std::string output_;
    bool stopped_ = false;
    Utf8Checker utf8_;
};

} // namespace

ToolResult read_file(const ReadFileRequest& request,
                     const policies::mount::MountAllowlist& allowlist) {
    auto file = locate_in_workspace(request.path, request.workspace_root, allowlist, true,
                                    policies::mount::PathKind::File, policies::mount::Reach::Read);
    if (!file) {
        return {false, file.error(), std::nullopt};
    }
    auto opened = open_beneath_for_reading(*file);
    if (!opened) {
        return {false, fmt::format("Error reading file: {}", opened.error()), std::nullopt};
    }
    const std::uint64_t first = request.start_line.value_or(0) > 0 ? *request.start_line - 1 : 0;
    LineSelection lines(first, request.end_line.value_or(UINT64_MAX));
    std::string piece(kReadPieceBytes, '\0');
    while (true) {
        const ssize_t got = ::read(opened->get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {false,
                    fmt::format("Error reading file: {}", std::system_category().message(errno)),
                    std::nullopt};
        }
        if (got == 0) {
            lines.finish();
            break;
        }
        if (!lines.add(std::string_view(piece).substr(0, static_cast<std::size_t>(got)))) {
            break;
        }
    }
    if (!lines.is_utf8()) {
        return {false, "Error reading file: stream did not contain valid UTF-8", std::nullopt};
    }
    return {true, lines.take_output(), std::nullopt};
}

} // namespace tarn::workspace::files
