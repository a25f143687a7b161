// Remote Computers in the window: turning on sharing over the network starts the direct-link host
// and shows where other computers reach it, again after a restart; turning it off stops the host.
#include <string>

#include "chat_app_test.hpp"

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

} // namespace
} // namespace tarn::e2e
