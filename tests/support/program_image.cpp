#include "support/program_image.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "support/files.hpp"
#include "support/podman_test_engine.hpp"

namespace tarn::testing {

namespace fs = std::filesystem;
namespace process = platform::process;

namespace {

void require(const process::ProgramExit& exit, const std::string& what) {
    ASSERT_TRUE(exit.success()) << what << " failed: " << exit.standard_error;
}

void run_tar(const std::vector<std::string>& arguments, const std::string& what) {
    process::HostCommand tar{"tar", arguments, process::Streams::Capture};
    auto run = process::run_program(tar);
    ASSERT_TRUE(run && run->success()) << what;
}

// The program and every shared library `ldd` names, at their own paths under `root`.
void copy_with_libraries(const fs::path& program, const fs::path& root, const fs::path& at) {
    fs::create_directories((root / at.relative_path()).parent_path());
    fs::copy_file(program, root / at.relative_path(), fs::copy_options::overwrite_existing);
    process::HostCommand ldd{"ldd", {program.string()}, process::Streams::Capture};
    auto listing = process::run_program(ldd);
    ASSERT_TRUE(listing && listing->success()) << "ldd " << program;
    std::istringstream lines(listing->standard_output);
    for (std::string line; std::getline(lines, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const fs::path library = line.substr(slash, line.find(' ', slash) - slash);
        fs::create_directories((root / library.relative_path()).parent_path());
        fs::copy_file(library, root / library.relative_path(),
                      fs::copy_options::overwrite_existing);
    }
}

void build_image(const std::string& tag, const ProgramImage& image, const std::string& base_image) {
    const fs::path root = test_images_folder() / fmt::format("program-image-root.{}", ::getpid());
    fs::remove_all(root);
    fs::create_directories(root);
    // The base image's root file system, taken from the engine itself.
    const std::string extract = fmt::format("program-image-base-{}", ::getpid());
    require(run_podman({"create", "--name", extract, base_image}), "podman create");
    const fs::path base_tar = root.string() + ".tar";
    require(run_podman({"export", "-o", base_tar.string(), extract}), "podman export");
    run_podman({"rm", "-f", extract});
    run_tar({"-C", root.string(), "-xf", base_tar.string()}, "tar -x of the base image");
    for (const auto& program : image.programs) {
        copy_with_libraries(program.program, root, program.at);
    }
    for (const auto& [path, text] : image.files) {
        write_file(root / path.relative_path(), text);
    }
    for (const auto& folder : image.folders) {
        fs::create_directories(root / folder.relative_path());
    }
    run_tar({"-C", root.string(), "-cf", base_tar.string(), "."}, "tar -c of the image");
    require(run_podman({"import", "--change", fmt::format("ENTRYPOINT {}", image.entrypoint),
                        base_tar.string(), tag}),
            "podman import");
    fs::remove(base_tar);
    fs::remove_all(root);
}

} // namespace

void ensure_program_image(const std::string& tag, const ProgramImage& image) {
    // Taken before the lock below, which the base image's import takes as well.
    const std::string base_image = test_base_image();
    const fs::path lock_path = test_images_folder() / "import.lock";
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0) << "cannot open " << lock_path;
    ::flock(lock, LOCK_EX);
    if (!run_podman({"image", "exists", tag}).success()) {
        build_image(tag, image, base_image);
    }
    ::close(lock);
}

} // namespace tarn::testing
