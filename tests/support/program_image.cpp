/*
 * Builds container images out of a base image and programs of this machine, and describes each
 * image so that it can be recognised later. The build exports the base image's files, lays
 * programs, libraries, texts and folders over them, and imports the result as a new image. A hash
 * of the wanted content and a shell command that tests for it go to ensure_fixture_image()
 * together with the build step.
 */
#include "support/program_image.hpp"

#include <unistd.h>

#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/crypto/sha256.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "support/engine_test_run.hpp"
#include "support/files.hpp"
#include "support/fixture_image.hpp"
#include "support/podman_test_engine.hpp"

namespace tarn::testing {

namespace fs = std::filesystem;
namespace process = platform::process;

namespace {

// A void function, as ASSERT_TRUE needs: on failure it returns from this helper only.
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
    // relative_path() drops the leading slash. Joining `root` with an absolute path would discard
    // `root` and write to this machine's own folders.
    fs::create_directories((root / at.relative_path()).parent_path());
    fs::copy_file(program, root / at.relative_path(), fs::copy_options::overwrite_existing);
    process::HostCommand ldd{"ldd", {program.string()}, process::Streams::Capture};
    auto listing = process::run_program(ldd);
    ASSERT_TRUE(listing && listing->success()) << "ldd " << program;
    std::istringstream lines(listing->standard_output);
    for (std::string line; std::getline(lines, line);) {
        // In "libc.so.6 => /lib/libc.so.6 (0x7f…)" the path runs from the first slash to the next
        // space. Lines without a slash, such as the one for the vDSO, name no file to copy.
        const auto slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const fs::path library = line.substr(slash, line.find(' ', slash) - slash);
        fs::create_directories((root / library.relative_path()).parent_path());
        // Copies the file behind a symbolic link under the link's name, which is the name the
        // loader looks for. Programs may share a library, so an existing copy is overwritten.
        fs::copy_file(library, root / library.relative_path(),
                      fs::copy_options::overwrite_existing);
    }
}

void build_image(const std::string& tag, const ProgramImage& image, const std::string& base_image,
                 const std::vector<std::string>& changes) {
    // The pid keeps test processes running side by side apart; a leftover from an earlier process
    // with the same pid is cleared first.
    const fs::path root = test_images_folder() / fmt::format("program-image-root.{}", ::getpid());
    fs::remove_all(root);
    fs::create_directories(root);
    // The base image's root file system, taken from the engine itself.
    const std::string extract = run_object_name("program-image-base");
    // Removes a container left under this name. Normally there is none, so the result is not
    // checked.
    run_podman({"rm", "-f", extract});
    require(run_podman({"create", "--name", extract, base_image}), "podman create");
    // Appended to the name and not joined as a path: the archive lies beside `root`, so packing
    // `root` later does not include the archive itself.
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
    // The base archive is no longer needed and its path is reused. Packing "." keeps the entries
    // relative to the image's root.
    run_tar({"-C", root.string(), "-cf", base_tar.string(), "."}, "tar -c of the image");
    // An import carries files but none of the base image's settings, so the entry point has to be
    // given again.
    std::vector<std::string> import = {"import", "--change",
                                       fmt::format("ENTRYPOINT {}", image.entrypoint)};
    for (const auto& change : changes) {
        import.insert(import.end(), {"--change", change});
    }
    import.insert(import.end(), {base_tar.string(), tag});
    require(run_podman(import), "podman import");
    fs::remove(base_tar);
    fs::remove_all(root);
}

// Of every program's bytes and place, the files, the folders and the entry point.
std::string content_hash(const ProgramImage& image) {
    // Each line starts with its kind, so a file and a folder at the same path hash differently.
    // The order of the lists counts, while a program's path on this machine does not.
    std::string described;
    for (const auto& program : image.programs) {
        described += fmt::format("program {} {}\n", program.at.string(),
                                 platform::crypto::sha256_hex(read_file(program.program)));
    }
    for (const auto& [path, text] : image.files) {
        described += fmt::format("file {} {}\n", path.string(), platform::crypto::sha256_hex(text));
    }
    for (const auto& folder : image.folders) {
        described += fmt::format("folder {}\n", folder.string());
    }
    return platform::crypto::sha256_hex(described + "entrypoint " + image.entrypoint);
}

// Every program, file and folder is in its place.
std::vector<std::string> check_of(const ProgramImage& image) {
    // Starting with "true" lets each test be added with " && ": one program at /bin/x gives "true
    // && test -x '/bin/x'", and an empty image still gives a valid command. Paths are put in
    // single quotes, so they must not contain one.
    std::string tests = "true";
    for (const auto& program : image.programs) {
        tests += fmt::format(" && test -x '{}'", program.at.string());
    }
    for (const auto& file : image.files) {
        tests += fmt::format(" && test -f '{}'", file.first.string());
    }
    for (const auto& folder : image.folders) {
        tests += fmt::format(" && test -d '{}'", folder.string());
    }
    return {"/bin/sh", "-c", tests};
}

} // namespace

void ensure_program_image(const std::string& tag, const ProgramImage& image) {
    // Taken before the image lock, which the base image's build takes as well.
    const std::string base_image = test_base_image();
    // The build step holds `image` and `base_image` by reference, so it must not be kept beyond
    // this call.
    ensure_fixture_image(
        {.tag = tag,
         .content_hash = content_hash(image),
         .check = check_of(image),
         .build = [&](const std::string& name, const std::vector<std::string>& changes) {
             build_image(name, image, base_image, changes);
         }});
}

} // namespace tarn::testing
