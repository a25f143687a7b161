// Remote Computers in the window: turning on sharing over the network starts the direct-link host
// and shows where other computers reach it, again after a restart; turning it off stops the host.
// A linked computer reaching the host over its socket asks for folders, which the user allows or
// refuses in the window.
#include <filesystem>
#include <fstream>
#include <string>

#include "chat_app_test.hpp"
#include "direct_link_peer.hpp"
#include "fakes/fake_cloud_account.hpp"
#include "fakes/test_phone.hpp"
#include "sign_in_link.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kSwitch = "Allow connections over this network or VPN";

class RemoteComputersFlow : public ChatAppTest {
protected:
    void set_sharing(bool on) {
        chat().wait_for(fmt::format(
            "(() => {{ const input = document.querySelector('.remote-computers-settings__direct');"
            " if (!input) return false; if (input.checked !== {0}) input.click();"
            " return input.checked === {0}; }})()",
            on));
    }

    Json host_port() { return invoke("remote_direct_host_status").value; }
};

TEST_F(RemoteComputersFlow, SharingOverTheNetworkShowsEachAddressWithThePort) {
    chat().click_in(".main-header", "Settings");
    chat().wait_for(fmt::format(
        "document.querySelector('.remote-computers-settings')?.textContent.includes('{}')", kSwitch));
    EXPECT_TRUE(host_port().is_null());

    set_sharing(true);
    chat().wait_for("document.querySelector('.remote-computers-settings__addresses') !== null");
    EXPECT_EQ(host_port(), 39391);
    const auto addresses = invoke("remote_direct_host_addresses");
    ASSERT_TRUE(addresses.ok) << addresses.value;
    if (addresses.value.empty()) {
        chat().wait_for(
            "document.querySelector('.remote-computers-settings').textContent.includes("
            "\"Vesk couldn't find an address to copy.\")");
    }
    for (const auto& entry : addresses.value) {
        const std::string kind = entry["kind"].get<std::string>();
        const std::string label = kind == "lan"         ? "Home or office network"
                                  : kind == "tailscale" ? "Tailscale"
                                  : kind == "hostname"  ? "Same-network name"
                                                        : "Address";
        chat().wait_for(fmt::format(
            "[...document.querySelectorAll('.remote-computers-settings__addresses li')]"
            ".some((li) => li.textContent === '{} {}:39391')",
            label, entry["address"].get<std::string>()));
    }
    EXPECT_EQ(chat().sql("SELECT value FROM settings WHERE key = "
                         "'vesk_tarn_remote_direct_sharing_enabled'"),
              Json::parse(R"([{"value":"true"}])"));

    // The switch is restored when the program starts again.
    restart();
    chat().wait_for_main_screen();
    chat().click_in(".main-header", "Settings");
    chat().wait_for("document.querySelector('.remote-computers-settings__addresses') !== null");
    EXPECT_EQ(host_port(), 39391);

    set_sharing(false);
    chat().wait_for("document.querySelector('.remote-computers-settings__addresses') === null");
    EXPECT_TRUE(host_port().is_null());
}

// Signed in to an account that allows direct links, with one computer linked to this one.
class LinkedComputerFlow : public RemoteComputersFlow {
protected:
    LinkedComputerFlow() { service_.set_features({{"dataSync", true}, {"direct", true}}); }

    void sign_in_and_share() {
        e2e::open_sign_in_link(session(), service_.issue_code("ada@example.test"));
        ASSERT_TRUE(session().wait_until(
            "document.querySelector('.cloud-user-email')?.innerText === 'ada@example.test'", 30s));
        const Json client = {{"id", laptop_.device_id()},
                             {"name", "Laptop"},
                             {"publicKey", laptop_.identity().public_text()},
                             {"clientKind", "desktop"},
                             {"status", "active"},
                             {"createdAt", 1},
                             {"revokedAt", nullptr}};
        chat().execute(fmt::format(
            "INSERT INTO settings (key, value) VALUES ('vesk_tarn_remote_direct_clients', '{}')",
            Json::array({client}).dump()));
        chat().wait_for("document.querySelector('.remote-computers-settings') !== null");
        set_sharing(true);
        chat().wait_for("document.querySelector('.remote-computers-settings__addresses') !== null");
    }

    // Says hello over a new socket and takes the host's ready.
    void connect() {
        peer_ = std::make_unique<DirectLinkPeer>(39391);
        peer_->send(testing::relay_frame({laptop_.hello("laptop-session-1")}));
        ASSERT_TRUE(peer_->wait_for([](const std::vector<Json>& got) {
            return !got.empty() && got.back().value("type", "") == "secure.ready";
        }));
        const Json ready = peer_->received().back();
        ASSERT_TRUE(laptop_.accept_ready(ready, ready["payload"].value("publicKey", "")));
    }

    void send_request(const std::string& type, const Json& payload, const std::string& request_id) {
        const Json inner = {{"v", 1},   {"id", "env-" + request_id}, {"type", type},
                            {"ts", 1}, {"requestId", request_id},   {"payload", payload}};
        peer_->send(testing::relay_frame({laptop_.box(inner)}));
    }

    // The payload of the host's sealed answer to the request.
    Json answer_to(const std::string& request_id) {
        Json answer;
        const bool answered = peer_->wait_for(
            [&](const std::vector<Json>& got) {
                for (const auto& box : got) {
                    Json addressed = box;
                    addressed["target"] = {{"role", "mobile"}, {"deviceId", laptop_.device_id()}};
                    const auto opened = laptop_.open(addressed);
                    if (opened && opened->value("requestId", "") == request_id) {
                        answer = (*opened)["payload"];
                        return true;
                    }
                }
                return false;
            },
            60s);
        EXPECT_TRUE(answered) << request_id;
        return answer;
    }

    Json ask(const std::string& type, const Json& payload, const std::string& request_id) {
        send_request(type, payload, request_id);
        return answer_to(request_id);
    }

    void press_in_grant_dialog(const std::string& label) {
        chat().wait_for(fmt::format(
            "(() => {{ const button = [...document.querySelectorAll('.folder-grant-dialog button')]"
            ".find((each) => each.innerText.trim() === \"{}\"); button?.click(); return !!button; }})()",
            label));
    }

    testing::FakeCloudAccount service_;
    testing::ScopedEnv addresses_{{"VESKTARN_CLOUD_SERVICE_URL", service_.url()}};
    testing::TestPhone laptop_{"laptop-client-0001"};
    std::unique_ptr<DirectLinkPeer> peer_;
};

TEST_F(LinkedComputerFlow, AFolderALinkedComputerAsksForIsSharedOnlyWhenTheUserAllowsIt) {
    sign_in_and_share();
    const auto home = std::filesystem::path(invoke("get_home_dir").value.get<std::string>());
    std::filesystem::create_directories(home / "Shared");
    std::filesystem::create_directories(home / "Photos");
    std::ofstream(home / "Shared" / "plan.txt") << "plan";
    connect();

    const std::string shared = (home / "Shared").string();
    EXPECT_EQ(ask("fs.browse", {{"path", shared}}, "b1").value("error", ""), "folder_not_granted");

    // Allowed: the folder is saved for this computer and opens.
    send_request("fs.grant.request", {{"path", shared}}, "g1");
    chat().wait_for(
        "document.querySelector('.folder-grant-dialog')?.innerText.includes('Share a folder with "
        "Laptop?')");
    chat().wait_for(fmt::format(
        "document.querySelector('.folder-grant-dialog__path')?.innerText === '{}'", shared));
    chat().wait_for(
        "document.querySelector('.folder-grant-dialog').innerText.includes('Laptop is asking to "
        "use this folder on this computer. Agents started from that computer will be able to read "
        "and work in it.')");
    press_in_grant_dialog("Allow this folder");
    const Json granted = answer_to("g1");
    EXPECT_EQ(granted.value("ok", false), true) << granted;
    chat().wait_for("document.querySelector('.folder-grant-dialog') === null");
    const Json grants = chat().sql(
        "SELECT value FROM settings WHERE key = 'vesk_tarn_remote_host_folder_grants'");
    ASSERT_EQ(grants.size(), 1u);
    const Json saved = Json::parse(grants[0]["value"].get<std::string>());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["clientDeviceId"], laptop_.device_id());
    EXPECT_EQ(saved[0]["path"], shared);
    const Json listed = ask("fs.browse", {{"path", shared}}, "b2");
    EXPECT_EQ(listed.value("ok", false), true) << listed;
    EXPECT_EQ(listed["entries"],
              Json::parse(fmt::format(
                  R"([{{"name":"plan.txt","path":"{}/plan.txt","kind":"file","readable":true}}])",
                  shared)));

    // Refused: the computer hears why, and the folder stays closed.
    const std::string photos = (home / "Photos").string();
    send_request("fs.grant.request", {{"path", photos}}, "g2");
    press_in_grant_dialog("Don't allow");
    const Json refused = answer_to("g2");
    EXPECT_EQ(refused.value("message", ""), "The host computer declined access to this folder.");
    EXPECT_EQ(ask("fs.browse", {{"path", photos}}, "b3").value("error", ""), "folder_not_granted");
}

} // namespace
} // namespace tarn::e2e
