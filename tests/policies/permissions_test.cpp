#include "policies/permissions.hpp"

#include <gtest/gtest.h>

namespace tarn::policies {
namespace {

TEST(IsPathBlocked, MatchesSensitiveNamesAnywhereIgnoringCase) {
    const std::pair<const char*, bool> cases[] = {
        {"/home/u/.ssh/config", true},
        {"/HOME/U/.SSH", true},
        {"/proj/src/readme.txt", false},
        {"/proj/monkey.keyboard", true},
        {"/srv/app/.envrc", true},
        {"/x/Server.KEY", true},
        {"/x/keys/credentials.txt", true},
        {"/x/credential.txt", false},
        {"/home/u/.docker/config.json", true},
        {"/home/u/.docker/daemon.json", false},
        {"/home/u/.kube", true},
        {"/home/u/.Azure/x", true},
        {"/certs/site.PEM", true},
        {"/home/u/.netrc", true},
        {"/home/u/.npmrc", true},
        {"/home/u/.gnupg", true},
        {"/home/u/.aws/config", true},
        {"/home/u/ID_ED25519.pub", true},
        {"C:\\Users\\u\\ID_RSA", true},
        {"/home/u/Private_Key.txt", true},
        {"/home/u/privatekey", false},
        {"/home/u/\u0130D_RSA", false}, // dotted capital I lower-cases to "i̇", not "i"
        {"/x/\xff.ssh", true},
        {".env", true},
        {"a.key", true},
        {".", false},
        {"", false},
    };
    for (const auto& [path, blocked] : cases) {
        EXPECT_EQ(is_path_blocked(path), blocked) << path;
    }
}

} // namespace
} // namespace tarn::policies
