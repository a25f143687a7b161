/*
 * Reads the process's arguments from procfs and splits them at the zero byte that ends each,
 * keeping empty ones: "tarn\0\0-v\0" gives "tarn", "" and "-v".
 */
#include "platform/process/command_line.hpp"

#include <fstream>
#include <iterator>

namespace tarn::platform::process {

std::vector<std::string> own_command_line() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        const auto end = raw.find('\0', start);
        args.push_back(raw.substr(start, end - start));
        // Without a closing zero, the rest was taken as the last argument.
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return args;
}

} // namespace tarn::platform::process
