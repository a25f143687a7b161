/*
 * Keeps checked test images in podman's store and rebuilds those that no longer match their
 * content hash. Under a machine-wide lock, a build goes to a working name, is checked there, and
 * only then takes over the real tag. The hash travels as an image label: it is handed to the build
 * as a change instruction and read back by the soundness check. script_build supplies such a build
 * by committing a container in which a script has run.
 */
#include "support/fixture_image.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/crypto/sha256.hpp"
#include "platform/text/ascii.hpp"
#include "support/engine_test_run.hpp"
#include "support/podman_test_engine.hpp"

namespace tarn::testing {

namespace {

// The engine's store is the machine's: every test program of every build folder shares it.
constexpr const char* kLockPath = "/tmp/vesk-tarn-test-images.lock";

// The kernel drops the lock when the descriptor closes, even if the program dies. O_CLOEXEC keeps
// podman child processes from inheriting the descriptor and holding the lock longer.
class ImagesLock {
public:
    ImagesLock() : fd_(::open(kLockPath, O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX);
        }
    }
    ~ImagesLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ImagesLock(const ImagesLock&) = delete;
    ImagesLock& operator=(const ImagesLock&) = delete;

private:
    int fd_;
};

// The name carries this run's id, so a leftover from a killed run is recognised by
// remove_abandoned_engine_objects. The hash part keeps the working names of different tags apart.
std::string partial_name(const std::string& tag) {
    return fmt::format("localhost/{}:{}", run_object_name("partial"),
                       platform::crypto::sha256_hex(tag).substr(0, 12));
}

std::string hash_label(const std::string& name) {
    // Podman ends the label with a line feed, which the caller adds to the expected hash. A failed
    // inspect gives an empty string, which cannot match even an empty hash.
    const auto inspected =
        run_podman({"image", "inspect", "--format",
                    fmt::format("{{{{index .Labels \"{}\"}}}}", kFixtureHashLabel), name});
    return inspected.success() ? inspected.standard_output : std::string();
}

} // namespace

bool is_sound_fixture_image(const FixtureImage& image, const std::string& name) {
    if (!run_podman({"image", "exists", name}).success() ||
        hash_label(name) != image.content_hash + "\n") {
        return false;
    }
    // --entrypoint takes only the program, so the remaining words follow the image name: {"sh",
    // "-c", "true"} becomes "--entrypoint sh NAME -c true". The check must therefore hold at least
    // one word.
    std::vector<std::string> run = {
        "run", "--rm", "--network", "none", "--entrypoint", image.check.front(), name};
    run.insert(run.end(), image.check.begin() + 1, image.check.end());
    return run_podman(run).success();
}

void ensure_fixture_image(const FixtureImage& image) {
    // Taken before the first check, so a program that waited here finds the image another has just
    // built and returns without building.
    ImagesLock lock;
    if (is_sound_fixture_image(image, image.tag)) {
        return;
    }
    const std::string partial = partial_name(image.tag);
    run_podman({"rmi", "-f", partial});
    image.build(partial, {fmt::format("LABEL {}={}", kFixtureHashLabel, image.content_hash)});
    if (!is_sound_fixture_image(image, partial)) {
        run_podman({"rmi", "-f", partial});
        ADD_FAILURE() << "the test image " << image.tag << " failed its check when built";
        return;
    }
    // The old id has to be read before the tag moves; afterwards the tag leads to the new image.
    const auto replaced = run_podman({"image", "inspect", "--format", "{{.Id}}", image.tag});
    EXPECT_TRUE(run_podman({"tag", partial, image.tag}).success()) << "podman tag " << image.tag;
    run_podman({"untag", partial, partial});
    // The image the tag named before goes when no name is left to it (and no container uses it).
    const std::string old_id(platform::text::trim(replaced.standard_output));
    if (replaced.success() &&
        run_podman({"image", "inspect", "--format", "{{len .RepoTags}}", old_id}).standard_output ==
            "0\n") {
        run_podman({"rmi", old_id});
    }
}

std::function<void(const std::string&, const std::vector<std::string>&)>
script_build(std::string base, std::string script) {
    return [base = std::move(base), script = std::move(script)](
               const std::string& name, const std::vector<std::string>& changes) {
        const std::string builder = run_object_name("builder");
        // One builder name serves the whole run, so a container left by an earlier build would
        // make "podman run" fail.
        run_podman({"rm", "-f", "-t", "0", builder});
        // Run without --rm because the commit below needs the stopped container and its files.
        const auto ran =
            run_podman({"run", "--name", builder, "--network", "none", base, "sh", "-c", script});
        if (ran.success()) {
            // The base's command, not the script's.
            std::vector<std::string> commit = {"commit", "--change", "CMD [\"/bin/sh\"]"};
            for (const auto& change : changes) {
                commit.insert(commit.end(), {"--change", change});
            }
            commit.insert(commit.end(), {builder, name});
            const auto committed = run_podman(commit);
            EXPECT_TRUE(committed.success()) << "podman commit: " << committed.standard_error;
        } else {
            ADD_FAILURE() << "the build script of " << name << " failed: " << ran.standard_error;
        }
        run_podman({"rm", "-f", "-t", "0", builder});
    };
}

} // namespace tarn::testing
