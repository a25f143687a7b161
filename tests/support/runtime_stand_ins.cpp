#include "runtime_stand_ins.hpp"

#include "files.hpp"

namespace tarn::testing {

std::filesystem::path ollama_stand_in() {
    return TARN_OLLAMA_STAND_IN;
}

std::filesystem::path llama_server_stand_in() {
    return TARN_LLAMA_SERVER_STAND_IN;
}

std::string stand_in_bytes(const std::filesystem::path& stand_in) {
    return read_file(stand_in);
}

} // namespace tarn::testing
