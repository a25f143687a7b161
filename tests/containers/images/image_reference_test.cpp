#include <gtest/gtest.h>

#include <string>

#include "containers/images/image_reference.hpp"

namespace tarn::containers::images {
namespace {

// What the engine would read as an option or as a file or store on this machine never reaches it.
TEST(ImageReference, OptionsAndTransportsAreRefusedAndRegistriesAccepted) {
    const std::string digest =
        "alpine@sha256:c0d3d741c15a4d4e74f9875ffb4f01700dc032d4fcb7922fb977bce933cdba3b";
    struct Case {
        std::string reference;
        std::string answer;
    };
    const Case cases[] = {
        {"-v", "Container image names must start with a letter or number."},
        {"--help", "Container image names must start with a letter or number."},
        {".hidden/image", "Container image names must start with a letter or number."},
        {"dir:/tmp/x", "Use an image name like ghcr.io/owner/image:tag, without the dir: prefix."},
        {"oci-archive:/x.tar",
         "Use an image name like ghcr.io/owner/image:tag, without the oci-archive: prefix."},
        {"docker-archive:/x",
         "Use an image name like ghcr.io/owner/image:tag, without the docker-archive: prefix."},
        {"oci:/x", "Use an image name like ghcr.io/owner/image:tag, without the oci: prefix."},
        {"containers-storage:alpine",
         "Use an image name like ghcr.io/owner/image:tag, without the containers-storage: prefix."},
        {"docker-daemon:alpine:3",
         "Use an image name like ghcr.io/owner/image:tag, without the docker-daemon: prefix."},
        {"localhost:5000/app:1", "localhost:5000/app:1"},
        {"docker.io/library/alpine:3", "docker.io/library/alpine:3"},
        {digest, digest},
        {"  debian:12 ", "debian:12"},
        // A registry host is named before the first slash; a transport never has one before it.
        {"registry.example/dir:1", "registry.example/dir:1"},
        {"1password/op:2", "1password/op:2"},
    };
    for (const auto& [reference, answer] : cases) {
        const auto checked = validate_container_image_reference(reference);
        EXPECT_EQ(checked ? *checked : checked.error(), answer) << reference;
    }
}

} // namespace
} // namespace tarn::containers::images
