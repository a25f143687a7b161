/*
 * Prepares the descriptors a child will receive, as in-memory files filled from texts and
 * duplicates of open ones. Results keep the order texts first, then descriptors, because the
 * caller places them by index from kFirstPassedDescriptor.
 */
#include "platform/process/passed_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace tarn::platform::process {

namespace {

std::string system_text(int error) {
    return std::system_category().message(error);
}

Result<fs::UniqueFd> make_passed_file(std::string_view bytes, int lowest) {
    const fs::UniqueFd made(::memfd_create("passed", MFD_CLOEXEC));
    if (!made.valid()) {
        return fail(system_text(errno));
    }
    // The kernel gives memfd_create the lowest free number, which may lie among the targets, so
    // the file is moved to `lowest` or above.
    fs::UniqueFd file(::fcntl(made.get(), F_DUPFD_CLOEXEC, lowest));
    if (!file.valid()) {
        return fail(system_text(errno));
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return fail(system_text(errno));
        }
        written += static_cast<std::size_t>(put);
    }
    // Writing left the offset at the end, and duplicates share it: without rewinding, the program
    // would read nothing.
    if (::lseek(file.get(), 0, SEEK_SET) != 0) {
        return fail(system_text(errno));
    }
    return file;
}

} // namespace

Result<std::vector<fs::UniqueFd>> make_passed_files(const std::vector<std::string>& texts,
                                                    const std::vector<int>& descriptors) {
    // Two texts and one descriptor give 3 + 3 = 6: the targets are 3 to 5 and the sources start at
    // 6, so no dup2 overwrites a source still needed.
    const int lowest = kFirstPassedDescriptor + static_cast<int>(texts.size() + descriptors.size());
    std::vector<fs::UniqueFd> files;
    for (const auto& text : texts) {
        auto file = make_passed_file(text, lowest);
        if (!file) {
            return fail(std::move(file.error()));
        }
        files.push_back(std::move(*file));
    }
    for (const int descriptor : descriptors) {
        fs::UniqueFd copy(::fcntl(descriptor, F_DUPFD_CLOEXEC, lowest));
        if (!copy.valid()) {
            return fail(system_text(errno));
        }
        files.push_back(std::move(copy));
    }
    return files;
}

} // namespace tarn::platform::process
