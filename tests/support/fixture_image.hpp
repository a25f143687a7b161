#pragma once

#include <functional>
#include <string>
#include <vector>

// The local images the container tests run, kept in the engine's store between runs. Each is
// built under a temporary name, checked, and only then tagged, so a build that fails half way
// leaves nothing behind under the tag; one found under its tag is reused only when it carries
// the hash of what it is built from and passes its check, and is built anew otherwise. Nothing
// is pulled.
namespace tarn::testing {

struct FixtureImage {
    std::string tag;
    // Of everything the image is built from, kept as the image's `kFixtureHashLabel` label.
    std::string content_hash;
    // A command (its program first) that succeeds in a container of a sound image, run there
    // without a network.
    std::vector<std::string> check;
    // Makes the image under the given name, with the given `--change` instructions.
    std::function<void(const std::string& name, const std::vector<std::string>& changes)> build;
};

inline constexpr const char* kFixtureHashLabel = "vesk-tarn.test.content_hash";

// Makes sure `image.tag` names a sound image, building it when it does not; test programs that
// build at the same time wait for each other. A build that does not pass the check fails the
// running test, and the tag keeps what it named before.
void ensure_fixture_image(const FixtureImage& image);

// Whether `name` is an image that carries the content hash and passes the check.
bool is_sound_fixture_image(const FixtureImage& image, const std::string& name);

// A build that runs the shell script in a container of `base` (without a network) and commits
// the result; the build fails when the script does.
std::function<void(const std::string&, const std::vector<std::string>&)>
script_build(std::string base, std::string script);

} // namespace tarn::testing
