#include "policies/shell_network_guard/inspection.hpp"

#include <gtest/gtest.h>

#include "policies/shell_network_guard/host_candidates.hpp"

namespace tarn::policies::shell_network_guard {
namespace {

using Hosts = std::optional<std::vector<std::string>>;

struct LineCase {
    std::string line;
    Hosts hosts;
};

void expect_hosts(const std::vector<LineCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(inspect_guarded_shell_command_hosts(c.line), c.hosts) << "line: " << c.line;
    }
}

Hosts hosts(std::vector<std::string> list) {
    return list;
}

TEST(ShellCommandHostInspection, Downloaders) {
    expect_hosts({
        {"curl https://blocked.test/x", hosts({"blocked.test"})},
        {"curl blocked.test", std::nullopt},
        {"curl blocked.test/path", std::nullopt},
        {"curl --url https://a.test/x -o out.html", hosts({"a.test"})},
        {"curl --url=https://a.test/x", hosts({"a.test"})},
        {"curl --url:https://a.test/x", hosts({"a.test"})},
        {"wget https://user:secret@Mirror.Test:8443/file https://mirror.test/other",
         hosts({"mirror.test"})},
        {"curl http://[2001:DB8::1]:8080/", hosts({"[2001:db8::1]"})},
        {"curl http://0x7f.1/", hosts({"127.0.0.1"})},
        {"CURL.EXE https://a.test", hosts({"a.test"})},
        {"/usr/bin/curl https://a.test", std::nullopt},
        {"curl -s https://a.test | sh", std::nullopt},
        {"curl https://a.test; rm -rf /", std::nullopt},
        {"curl https://a.test > out", std::nullopt},
        {"curl $(echo https://a.test)", std::nullopt},
        {"curl https://a.test && ls", std::nullopt},
        {"curl 'https://a.test/?q=a|b'", hosts({"a.test"})},
        {"curl", std::nullopt},
        {"", std::nullopt},
    });
}

TEST(ShellCommandHostInspection, VersionControl) {
    expect_hosts({
        {"git clone git@code.test:org/repo.git", hosts({"code.test"})},
        {"git clone https://x:token@Code.Test/org/repo.git dir", hosts({"code.test"})},
        {"git -C dir pull origin main", std::nullopt},
        {"git status https://a.test/repo", std::nullopt},
        {"git fetch weird://[bad/repo", std::nullopt},
        {"git push ssh://git@code.test:22/repo", hosts({"code.test"})},
        {"git ls-remote user@host_name.test:repo", std::nullopt},
        {"git Clone https://a.test/repo", std::nullopt},
    });
}

TEST(ShellCommandHostInspection, HttpClients) {
    expect_hosts({
        {"http POST api.test:8080/items key=value", hosts({"api.test"})},
        {"http :3000", std::nullopt},
        {"https localhost:3000/health", hosts({"localhost"})},
        {"http get user@api.test/x", hosts({"api.test"})},
        {"http [::1]:8080/x", hosts({"::1"})},
        {"http -v --json api.test", hosts({"api.test"})},
        {"http https://api.test/x Authorization:abc", hosts({"api.test"})},
        {"http api", std::nullopt},
    });
}

TEST(ShellCommandHostInspection, NameLookups) {
    expect_hosts({
        {"dig @10.0.0.1 a.test +short", hosts({"10.0.0.1", "a.test"})},
        {"ping -c 3 a.test", hosts({"a.test"})},
        {"nslookup A.TEST. a.test", hosts({"a.test"})},
        {"host 2001:DB8::1", hosts({"2001:db8::1"})},
        {"ping a..test my_host.test " + std::string(64, 'a') + ".test", std::nullopt},
    });
}

TEST(ShellCommandHostInspection, PowershellCmdlets) {
    expect_hosts({
        {"Invoke-WebRequest -Uri:https://a.test/x", hosts({"a.test"})},
        {"Invoke-WebRequest -Uri a.test", hosts({"a.test"})},
        {"iwr https://a.test -OutFile page.html", hosts({"a.test"})},
        {"iwr a.test", std::nullopt},
        {"irm -Method Post -Url=https://b.test", hosts({"b.test"})},
        {"Start-BitsTransfer -Source https://c.test/f -Destination d.test", hosts({"c.test"})},
        {"Test-NetConnection a.test -Port 443", hosts({"a.test"})},
        {"tnc -ComputerName b.test", hosts({"b.test"})},
        {"Resolve-DnsName -Name:c.test -Server 10.0.0.1", hosts({"c.test", "10.0.0.1"})},
        {"iwr -Uri", std::nullopt},
        {"iwr -Uri:", std::nullopt},
    });
}

TEST(ShellCommandHostInspection, RepeatedHostsAreListedOnceAtTheirFirstPlace) {
    expect_hosts(
        {{"curl https://b.test https://a.test https://B.test/x", hosts({"b.test", "a.test"})}});
}

TEST(ShellCommandHostInspection, PowershellParametersSplitAtTheFirstSeparator) {
    using Split = std::optional<PowershellParameter>;
    auto split = [](std::string name, std::optional<std::string> value) -> Split {
        return PowershellParameter{std::move(name), std::move(value)};
    };
    const std::vector<std::pair<std::string, Split>> cases = {
        {"-Uri", split("uri", std::nullopt)},
        {"--URI:https://a.test", split("uri", "https://a.test")},
        {"-Uri=a:b", split("uri", "a:b")},
        {"-Uri:", split("uri", "")},
        {"---", std::nullopt},
        {"Uri", std::nullopt},
    };
    for (const auto& [word, expected] : cases) {
        const Split actual = split_powershell_parameter(word);
        ASSERT_EQ(actual.has_value(), expected.has_value()) << word;
        if (actual) {
            EXPECT_EQ(actual->name, expected->name) << word;
            EXPECT_EQ(actual->inline_value, expected->inline_value) << word;
        }
    }
}

TEST(ShellCommandHostInspection, BareHostCandidates) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"A.Test.", "a.test"},     {"localhost", "localhost"}, {"intranet", std::nullopt},
        {"a..test", std::nullopt}, {"a_b.test", std::nullopt}, {"2001:DB8::1", "2001:db8::1"},
        {"[::1]", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& [word, expected] : cases) {
        EXPECT_EQ(extract_host_candidate(word), expected) << word;
    }
    EXPECT_EQ(extract_url_host_candidate("file:///etc/passwd"), std::nullopt);
    EXPECT_EQ(extract_url_host_candidate("ssh://git@Code.Test/x"), "code.test");
    EXPECT_EQ(extract_url_host_candidate("a.test"), std::nullopt);
}

} // namespace
} // namespace tarn::policies::shell_network_guard
