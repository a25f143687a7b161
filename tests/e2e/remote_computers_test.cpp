// Remote Computers in the window: turning on sharing over the network starts the direct-link host
// and shows where other computers reach it, again after a restart; turning it off stops the host.
// The host listens on every address of this computer or only on the one the user chose.
// A second installation links to this one with its link code, and loses the link when revoked.
// A linked computer reaching the host over its socket asks for folders, which the user allows or
// refuses in the window. A linked computer in use works with the other one's agents: its turns run
// there, and it shows the other one as offline once sharing stops.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chat_app_test.hpp"
#include "direct_link_peer.hpp"
#include "fakes/fake_cloud_account.hpp"
#include "fakes/test_phone.hpp"
#include "scripted_tool_turns.hpp"
#include "remote/direct/host.hpp"
#include "sign_in_link.hpp"
#include "support/chat_session.hpp"
#include "support/eventually.hpp"
#include "support/free_port.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kSwitch = "Allow connections over this network or VPN";

// Both installations sign in to accounts that may use direct links.
class RemoteComputersFlow : public ChatAppTest {
protected:
    // Members are constructed before this body runs, so the service already exists here, and the
    // flags are set before a test signs in.
    RemoteComputersFlow() { service_.set_features({{"dataSync", true}, {"direct", true}}); }

    // Opens a link with a code the fake service issued for `email` and waits up to 30 s until the
    // window shows that address. The app is a parameter because tests sign in both the fixture's
    // session and a second installation. A failed ASSERT returns from this helper alone, so a
    // caller that must stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
    void sign_in(testing::AppSession& app, const std::string& email) {
        e2e::open_sign_in_link(app, service_.issue_code(email));
        auto signed_in = app.wait_until(
            fmt::format("document.querySelector('.cloud-user-email')?.innerText === '{}'", email), 30s);
        ASSERT_TRUE(signed_in) << "the link opens the Cloud settings, signed in as " << email << ": "
                               << signed_in.error() << '\n'
                               << app.program_output();
    }

    // Brings the switch to `on` whatever its state was: the script clicks just when the checkbox
    // differs from the wanted value, so repeated polls don't toggle it back. It waits for the
    // checkbox and not for the listener; use host_port_becomes for that.
    void set_sharing(bool on) {
        if (on) {
            // The port is fixed, so another listener still holding it would keep the host from
            // binding. The wait gives it up to 90 s to come free; turning sharing off needs no
            // such wait.
            ASSERT_TRUE(testing::wait_until_listenable(remote::direct::kDefaultHostPort, 90s))
                << "port " << remote::direct::kDefaultHostPort << " stays taken on this machine";
        }
        // fmt prints a bool as true or false, which are JavaScript literals too, so {0} goes into
        // the script unquoted in both places.
        chat().wait_for(fmt::format(
            "(() => {{ const input = document.querySelector('.remote-computers-settings__direct');"
            " if (!input) return false; if (input.checked !== {0}) input.click();"
            " return input.checked === {0}; }})()",
            on));
    }

    // A shows a link code: what it shows, and the code with loopback added, where B reaches A
    // (this machine's own names do not resolve).
    Json show_link_code() {
        chat().click_in(".direct-sharing-panel", "Show link code");
        chat().wait_for(
            "/^\\d{3}-\\d{3}$/.test(document.querySelector('.direct-sharing-panel__pairing-code')"
            "?.textContent ?? '')");
        // The fingerprint and the link code are read right after this, so both have to be on the
        // page first.
        chat().wait_for(
            "document.querySelector('.direct-sharing-panel__code').innerText.includes('Security fingerprint')"
            " && document.querySelector('.direct-sharing-panel__link-code')?.value.startsWith('VESK-')");
        // The link code is the five characters VESK- followed by JSON in base64url without
        // padding. slice(5) drops the prefix, the two replacements restore the alphabet atob
        // expects, and repeat adds the padding: a length of 42 gives 4 - 2 = 2 signs, a length of
        // 44 gives (4 - 0) % 4 = 0. The changed body is encoded back the same way. The returned
        // `body` is the one before loopback was added; `linkCode` is the one with it.
        return evaluate(R"JS(
            const raw = document.querySelector('.direct-sharing-panel__link-code').value;
            const text = raw.slice(5).replace(/-/g, '+').replace(/_/g, '/');
            const body = JSON.parse(atob(text + '='.repeat((4 - (text.length % 4)) % 4)));
            const reachable = { ...body, addresses: [...body.addresses, '127.0.0.1'] };
            const encoded = btoa(JSON.stringify(reachable)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
            return {
              body,
              code: document.querySelector('.direct-sharing-panel__pairing-code').textContent,
              fingerprint: document.querySelector('.direct-sharing-panel__fingerprint').textContent,
              linkCode: 'VESK-' + encoded,
            };
        )JS");
    }

    // The tests expect null here while the host is stopped and the port number while it runs.
    Json host_port() { return invoke("remote_direct_host_status").value; }
    // The panel follows the switch at once, the listener once the setting is stored.
    bool host_port_becomes(const Json& expected) {
        // The status is asked for again at each try, so `expected` may be a port for a start or
        // nullptr for a stop.
        return testing::eventually([&] { return host_port() == expected; });
    }

    // Must stay declared before address_, which takes its value from service_.url(): members are
    // constructed in this order and destroyed in reverse.
    testing::FakeCloudAccount service_;
    testing::ScopedEnv address_{{"VESKTARN_CLOUD_SERVICE_URL", service_.url()}};
};

// The text of the row of the computer named `name` in "Use other computers".
std::string row_has(const std::string& name, const std::string& text) {
    // Returns a script for wait_for, not the text itself. The name must match exactly, while
    // `text` may stand anywhere in the row. The match minds case, so "Linked" is not found in "Not
    // linked". Json(...).dump() makes quoted and escaped JavaScript strings, so a quote in a host
    // name can't break the script.
    return fmt::format(
        "[...document.querySelectorAll('.use-other-computers .remote-computer-row')].some((row) =>"
        " row.querySelector('.remote-computer-row__name')?.textContent === {} &&"
        " row.innerText.includes({}))",
        Json(name).dump(), Json(text).dump());
}

// Clicks the button `label` in the row of the computer named `name`, once it is there.
std::string click_in_row(const std::string& name, const std::string& label) {
    // The script gives false while the row or button is missing or the button is disabled, so
    // wait_for keeps polling. The press happens in the same script as the check and ends the wait,
    // so nothing can redraw the row between the two.
    return fmt::format(
        "(() => {{ const row = [...document.querySelectorAll('.use-other-computers .remote-computer-row')]"
        ".find((each) => each.querySelector('.remote-computer-row__name')?.textContent === {});"
        " const button = row && [...row.querySelectorAll('button')].find((each) => each.textContent === {});"
        " if (!button || button.disabled) return false; button.click(); return true; }})()",
        Json(name).dump(), Json(label).dump());
}

// In the open "Add Remote Computer" of `b`, pastes the code A showed and connects.
void connect_with_link_code(testing::ChatSession& b, const Json& shown) {
    // The row is looked up by the host name carried in the link code. Both the connected row and
    // the closed dialog are awaited, so a caller can go on with the list at once.
    b.send_keys("[name=link-code]", shown["linkCode"].get<std::string>());
    b.click_in(".add-remote-computer__link-code", "Connect");
    b.wait_for(row_has(shown["body"]["hostName"].get<std::string>(), "Connected"));
    b.wait_for("document.querySelector('.add-remote-computer') === null");
}

// Empties the field `name` as a user selecting its text and deleting it would.
std::string cleared(const std::string& name) {
    // The setter is taken from the element's prototype, which gets past a `value` property the
    // page may have put on the element itself, and the bubbling input event tells the page's
    // listeners. Tests call this between two send_keys on the same field. `name` goes into the
    // selector as it is, so it must hold no quotes.
    return fmt::format(
        "(() => {{ const field = document.querySelector('[name=\"{}\"]'); if (!field) return false;"
        " const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;"
        " set.call(field, ''); field.dispatchEvent(new Event('input', {{ bubbles: true }}));"
        " return field.value === ''; }})()",
        name);
}

// What a peer that was never linked hears after its hello on a websocket of its own, and whether
// the host then closed it.
Json unlinked_hello_answer(std::uint16_t port) {
    DirectLinkPeer link(port);
    testing::TestPhone stranger("stranger");
    link.send(testing::relay_frame({stranger.hello("c3RyYW5nZXItc2Vzc2lvbg")}));
    // The predicate never holds, so the wait does not end at the first message. That lets the
    // caller check that exactly one message came, and not just that the first was a refusal.
    link.wait_for([](const std::vector<Json>&) { return false; }, 10s);
    return {{"messages", link.received()}, {"closed", link.closed()}};
}

// Takes the switch from off to on, through a restart, and off again, comparing the panel, the
// host's status and the stored setting on the way.
TEST_F(RemoteComputersFlow, SharingOverTheNetworkShowsEachAddressWithThePort) {
    ASSERT_NO_FATAL_FAILURE(sign_in(session(), "ada@example.test"));
    chat().wait_for(fmt::format(
        "document.querySelector('.remote-computers-settings')?.textContent.includes('{}')", kSwitch));
    // Signing in to an account that may use direct links must not start the host; turning on the
    // switch does.
    EXPECT_TRUE(host_port().is_null());

    set_sharing(true);
    chat().wait_for("document.querySelector('.direct-sharing-panel') !== null");
    EXPECT_TRUE(host_port_becomes(39391)) << host_port();
    const auto addresses = invoke("remote_direct_host_addresses");
    ASSERT_TRUE(addresses.ok) << addresses.value;
    // A machine without an address to show can still run this test: the panel then has a message
    // in place of the list, and the loop below has nothing to check.
    if (addresses.value.empty()) {
        chat().wait_for(
            "document.querySelector('.remote-computers-settings').textContent.includes("
            "\"Vesk couldn't find an address to copy.\")");
    }
    // The addresses depend on the machine, so the expected rows are built from the command's own
    // answer. An entry of kind "lan", for example, must read "Home or office network", a space,
    // the address and ":39391". A kind not named here is expected under the plain label "Address".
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
    // The value column holds JSON as text, so the boolean is read back as the string "true".
    EXPECT_EQ(chat().sql("SELECT value FROM settings WHERE key = "
                         "'vesk_tarn_remote_direct_sharing_enabled'"),
              Json::parse(R"([{"value":"true"}])"));

    // The switch is restored when the program starts again.
    restart();
    // The window starts anew, so Settings has to be opened again. set_sharing is not called here:
    // the panel and the host can come back just from the stored setting.
    chat().wait_for_main_screen();
    chat().click_in(".main-header", "Settings");
    chat().wait_for("document.querySelector('.direct-sharing-panel') !== null");
    EXPECT_TRUE(host_port_becomes(39391)) << host_port();

    set_sharing(false);
    chat().wait_for("document.querySelector('.direct-sharing-panel') === null");
    EXPECT_TRUE(host_port_becomes(nullptr)) << host_port();
}

// chat() drives A, the host, and `b` drives B, a second installation signed in to another account.
// The steps build on each other: the first link uses up its code, the revoked entry has to stay in
// B's list while A is added again as Studio, and that old entry is the one removed at the end.
TEST_F(RemoteComputersFlow, ASecondComputerLinksWithTheLinkCodeUntilRevoked) {
    // A shares itself and shows a code.
    ASSERT_NO_FATAL_FAILURE(sign_in(session(), "ada@example.test"));
    set_sharing(true);
    // Kept for the whole test: the host name and the fingerprint in it are needed again long after
    // the code itself is spent.
    const Json shown = show_link_code();
    ASSERT_TRUE(shown.is_object()) << shown;
    EXPECT_EQ(shown["body"]["v"], 1);
    EXPECT_EQ(shown["body"]["port"], 39391);
    // The code inside the link code and the one shown for typing must be the same.
    EXPECT_EQ(shown["body"]["code"], shown["code"]);
    EXPECT_FALSE(shown["body"]["addresses"].empty());
    EXPECT_EQ(shown["fingerprint"].get<std::string>().size(), 47u) << shown["fingerprint"];

    // B pastes the link code in "Add Remote Computer".
    auto other = start_other_instance();
    ASSERT_TRUE(other);
    testing::ChatSession b(*other, provider());
    ASSERT_NO_FATAL_FAILURE(b.open_main_screen());
    ASSERT_NO_FATAL_FAILURE(sign_in(*other, "grace@example.test"));
    b.wait_for("document.querySelector('.use-other-computers')?.innerText.includes('No remote computers yet')");
    b.click_in(".use-other-computers", "Add Remote Computer");
    // A malformed code must be answered inside the form, which has to stay open, as the right code
    // goes into the same field next.
    b.send_keys("[name=link-code]", "VESK-not-a-code");
    b.click_in(".add-remote-computer__link-code", "Connect");
    b.wait_for(
        "document.querySelector('.add-remote-computer__link-code [role=alert]')?.textContent === "
        "\"That link code doesn't look right. Copy it again from the other computer.\"");
    b.wait_for(cleared("link-code"));
    connect_with_link_code(b, shown);
    const std::string host_name = shown["body"]["hostName"].get<std::string>();
    b.wait_for(row_has(host_name, "On your network"));

    // A lists B as a linked client; the code was used up.
    chat().wait_for(
        "[...document.querySelectorAll('.linked-computers__client')].some((row) =>"
        " row.innerText.includes('Vesk Tarn on Linux') && row.innerText.includes('Network or VPN · linked'))");
    chat().wait_for("document.querySelector('.direct-sharing-panel__code') === null");

    // A peer that was never linked hears only that it isn't, and B stays connected.
    const Json refused = unlinked_hello_answer(39391);
    // Exactly one message means that the stranger got the refusal and no ready or other details
    // before it.
    ASSERT_EQ(refused["messages"].size(), 1u) << refused;
    EXPECT_EQ(refused["messages"][0]["type"], "error");
    // The whole payload is compared, so an extra field sent to an unlinked peer would fail the
    // test too.
    EXPECT_EQ(refused["messages"][0]["payload"],
              (Json{{"code", "client_revoked"}, {"message", "This device isn't linked. Link it again to connect."}}));
    EXPECT_TRUE(refused["closed"].get<bool>());
    b.wait_for(row_has(host_name, "Connected"));

    // A revokes B: B's connection ends and B cannot connect again.
    chat().click_in(".linked-computers__client", "Revoke");
    chat().wait_for("document.querySelector('.linked-computers__client') === null");
    // B falls back from Connected to Linked, not to unlinked: its entry stays, and the refusal
    // shows when B next tries to use the computer.
    b.wait_for(row_has(host_name, "Linked"));
    // The selector leaves out the row marked this-device, so the press lands on the remote
    // computer's row.
    b.click_in(".use-other-computers .remote-computer-row:not([data-source=this-device])", "Use this computer");
    b.wait_for(
        "document.querySelector('.use-other-computers__problem')?.textContent === "
        "\"This device isn't linked. Link it again to connect.\"");
    b.wait_for(row_has(host_name, "Linked"));

    // B adds A again by its address, checked as it is typed, and links it with a new code.
    b.click_in(".use-other-computers", "Add Remote Computer");
    b.send_keys("[name=remote-computer-name]", "Studio");
    // An address without a scheme and port is refused in the form. The name typed before it stays,
    // so just the address is cleared and typed again.
    b.send_keys("[name=remote-computer-address]", "192.168.1.42");
    b.click_in(".add-remote-computer__manual", "Add Computer");
    b.wait_for(
        "document.querySelector('.add-remote-computer__manual [role=alert]')?.textContent === "
        "'Enter a full address like https://192.168.1.42:39391.'");
    b.wait_for(cleared("remote-computer-address"));
    b.send_keys("[name=remote-computer-address]", "http://127.0.0.1:39391");
    b.click_in(".add-remote-computer__manual", "Add Computer");
    // An address alone makes an entry without a link. A now stands in B's list twice, under its
    // host name as the revoked entry and as Studio.
    b.wait_for(row_has("Studio", "Not linked"));
    chat().click_in(".direct-sharing-panel", "Show link code");
    chat().wait_for(
        "/^\\d{3}-\\d{3}$/.test(document.querySelector('.direct-sharing-panel__pairing-code')"
        "?.textContent ?? '')");
    // The short code is enough this time, because B already has the address.
    const Json second_code = evaluate(
        "return document.querySelector('.direct-sharing-panel__pairing-code').textContent;");
    // The button is looked for within the Studio row, since the revoked entry for the same host is
    // still in the list.
    b.wait_for(click_in_row("Studio", "Link"));
    b.wait_for(
        "document.querySelector('.link-computer-dialog')?.innerText.includes("
        "'On Studio, open Remote Computers and show a link code, then enter it here.')");
    b.send_keys(".link-computer-dialog [name=link-code]", second_code.get<std::string>());
    b.click_in(".link-computer-dialog", "Link Computer");

    // B asks its user to compare A's fingerprint before trusting it.
    b.wait_for(fmt::format(
        "document.querySelector('.host-identity-dialog')?.innerText.includes('Confirm Studio') &&"
        " document.querySelector('.host-identity-dialog__fingerprint').textContent === {}",
        shown["fingerprint"].dump()));
    // The link has to be pending while the question is open; Connected may follow once the user
    // has confirmed. The first link, made with the full link code, got there without this
    // question.
    b.wait_for(row_has("Studio", "Linking…"));
    // The fingerprint compared above was read along with the first link code, so it has to belong
    // to the host and stay the same when a new code is shown.
    b.click_in(".host-identity-dialog", "The fingerprint matches");
    b.wait_for(row_has("Studio", "Connected"));
    // Exactly one client: the revoked link must not come back beside the new one.
    chat().wait_for("document.querySelectorAll('.linked-computers__client').length === 1");

    // B removes the revoked entry after confirming: it scrolls to the entry's options first.
    const std::string options = fmt::format("button[aria-label=\"Options for {}\"]", host_name);
    // The selector holds double quotes, so it enters the script through Json::dump, while
    // click_element below takes it as it is.
    b.wait_for(fmt::format("(() => {{ const button = document.querySelector({});"
                           " button?.scrollIntoView({{ block: 'center' }}); return button != null; }})()",
                           Json(options).dump()));
    b.click_element(options);
    b.click_in(".remote-computer-row__menu", "Remove");
    b.wait_for(fmt::format(
        "(() => {{ const text = document.querySelector('.remote-computer-row__confirm')?.innerText ?? '';"
        " return text.includes({}) && text.includes({}); }})()",
        Json("Remove " + host_name + "?").dump(),
        Json("This computer will no longer appear here. To use it again later, you'll need to add and "
             "link it again.").dump()));
    b.click_in(".remote-computer-row__confirm", "Remove");
    b.wait_for(fmt::format(
        "![...document.querySelectorAll('.remote-computer-row__name')].some((name) => name.textContent === {})",
        Json(host_name).dump()));
    // Both entries lead to the same host, so removing the revoked one must leave the working link
    // connected.
    b.wait_for(row_has("Studio", "Connected"));
}

// Sets the select `name` to the option with the text `label`.
std::string chosen(const std::string& name, const std::string& label) {
    // The option is found by the text a user sees, and its value is then set through the
    // prototype's setter with a bubbling change event. The script gives false while the select or
    // the option is missing, so wait_for also covers options that load late.
    return fmt::format(
        "(() => {{ const select = document.querySelector('select[name=\"{}\"]'); if (!select) return false;"
        " const option = [...select.options].find((each) => each.textContent === {}); if (!option) return false;"
        " const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;"
        " set.call(select, option.value); select.dispatchEvent(new Event('change', {{ bubbles: true }}));"
        " return select.value === option.value; }})()",
        name, Json(label).dump());
}

// Whether a TCP connection to `address` (dotted IPv4) at `port` is accepted.
bool accepts_connections(const char* address, std::uint16_t port) {
    // Makes one blocking attempt and closes the socket whatever comes of it. True means that
    // something listens there, not that it is this app. SOCK_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // The port travels in network byte order: 39391 is 0x99DF, which htons turns into 0xDF99 on a
    // little-endian machine. Without it the connection would go to another port.
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &target.sin_addr);
    const bool accepted = ::connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    ::close(socket);
    return accepted;
}

// A second loopback address serves as the probe. Linux treats the whole loopback block as local,
// so a listener on every address accepts a connection there, and one bound to the first loopback
// address does not. That tells the two modes apart without a second network interface.
TEST_F(RemoteComputersFlow, SharingListensOnlyOnTheAddressTheUserChose) {
    constexpr auto port = remote::direct::kDefaultHostPort;
    ASSERT_NO_FATAL_FAILURE(sign_in(session(), "ada@example.test"));
    chat().wait_for(fmt::format(
        "document.querySelector('.remote-computers-settings')?.textContent.includes('{}')", kSwitch));

    set_sharing(true);
    chat().wait_for("document.querySelector('.direct-sharing-panel') !== null");
    ASSERT_TRUE(host_port_becomes(port)) << host_port();
    // Every address of this computer, other loopback ones included.
    EXPECT_TRUE(accepts_connections("127.0.0.2", port));

    // The address is changed while sharing is on: the listener has to move by itself, without the
    // switch being turned off and on.
    chat().wait_for(chosen("direct-listen-address", "This computer only, for a tunnel or proxy"));
    chat().wait_for(
        "(() => { const items = [...document.querySelectorAll('.remote-computers-settings__addresses li')];"
        " return items.length === 1 && items[0].textContent === 'Address 127.0.0.1:39391'; })()");
    // Both conditions are tested in one go. While the host moves there may be a moment when
    // neither address answers, and the second condition alone would already hold then.
    EXPECT_TRUE(testing::eventually([&] {
        return accepts_connections("127.0.0.1", port) && !accepts_connections("127.0.0.2", port);
    }));
    // The stored text is JSON, so the address keeps its double quotes inside the column's string.
    EXPECT_EQ(chat().sql("SELECT value FROM settings WHERE key = "
                         "'vesk_tarn_remote_direct_sharing_address'"),
              Json::parse(R"([{"value":"\"127.0.0.1\""}])"));

    // The choice holds after a restart; the listener follows the switch.
    restart();
    chat().wait_for_main_screen();
    chat().click_in(".main-header", "Settings");
    chat().wait_for("document.querySelector('.direct-sharing-panel') !== null");
    ASSERT_TRUE(host_port_becomes(port)) << host_port();
    EXPECT_TRUE(accepts_connections("127.0.0.1", port));
    // Checked once, without polling: the host has already reported its port, so after a restart it
    // must be on the chosen address from the start and not on every address first.
    EXPECT_FALSE(accepts_connections("127.0.0.2", port));
    set_sharing(false);
    EXPECT_TRUE(host_port_becomes(nullptr)) << host_port();
    // Asks the socket itself and not just the status, and polls because the two need not change at
    // the same instant.
    EXPECT_TRUE(testing::eventually([&] { return !accepts_connections("127.0.0.1", port); }));
}

// B runs a whole turn on A's agents, and then A goes away. There are two agents so that B's choice
// can be checked: with one, a turn that ignored the choice would look the same.
TEST_F(RemoteComputersFlow, AComputerInUseRunsItsTurnsOnTheOtherOne) {
    // A has two agents on the scripted chat model.
    auto answer = streamed_reply({"Drafted ", "on the studio ", "computer."});
    // A second between events leaves the answer unfinished long enough for B's running bubble to
    // be seen.
    answer.event_delay = 1s;
    provider().set_reply("fake-chat", answer);
    std::vector<std::string> agents;
    for (const char* name : {"Helper", "Writer"}) {
        const auto created = invoke("create_bot", {{"params",
                                                    {{"provider_id", "fake-provider"},
                                                     {"model", "fake-chat"},
                                                     {"runtime_id", "host"}}}});
        ASSERT_TRUE(created.ok) << created.value;
        agents.push_back(created.value.value("id", ""));
        // create_bot is given no name, so the names are written straight to the database under the
        // ids it returned. `agents` keeps the order of the loop: Helper is 0 and Writer is 1.
        chat().execute(fmt::format("INSERT INTO bots (id, name) VALUES ('{}', '{}')", agents.back(), name));
    }
    // The names were stored behind the window's back, so the page is loaded again to read them.
    reload();
    chat().wait_for_main_screen();
    ASSERT_NO_FATAL_FAILURE(sign_in(session(), "ada@example.test"));
    set_sharing(true);
    const Json shown = show_link_code();
    ASSERT_TRUE(shown.is_object()) << shown;
    const std::string host_name = shown["body"]["hostName"].get<std::string>();

    // B links with the code and uses A.
    auto other = start_other_instance();
    ASSERT_TRUE(other);
    testing::ChatSession b(*other, provider());
    ASSERT_NO_FATAL_FAILURE(b.open_main_screen());
    ASSERT_NO_FATAL_FAILURE(sign_in(*other, "grace@example.test"));
    b.click_in(".use-other-computers", "Add Remote Computer");
    connect_with_link_code(b, shown);
    // Linked and in use are separate states: the row says Connected after linking and Active after
    // this press.
    b.wait_for(click_in_row(host_name, "Use this computer"));
    b.wait_for(row_has(host_name, "Active"));
    b.click_in(".settings-view", "← Back to chat");
    b.wait_for(fmt::format(
        "document.querySelector('.remote-workspace__header h1')?.textContent === {}",
        Json("Running on " + host_name).dump()));
    b.wait_for(fmt::format(
        "document.querySelector('.remote-workspace__empty')?.innerText.includes({})",
        Json("Start something on " + host_name).dump()));
    // Sorted, because the order of the options is not under test, and turned into a string,
    // because === on two arrays compares identity and not content.
    b.wait_for(
        "JSON.stringify([...document.querySelectorAll('select[name=remote-agent] option')]"
        ".map((option) => option.textContent).sort()) === '[\"Helper\",\"Writer\"]'");

    // B asks A's second agent; the answer streams from A's model.
    b.wait_for(chosen("remote-agent", "Writer"));
    b.send_keys("textarea[name=remote-message]", "Draft the launch note");
    b.click_in(".remote-workspace__composer", "Send");
    // Has to come before the check for the full answer: the running bubble exists just while the
    // turn is going on.
    b.wait_for(
        "document.querySelector('.remote-workspace__bubble--running')?.textContent.startsWith('Drafted ')");
    b.wait_for(
        "[...document.querySelectorAll('.remote-workspace__bubble--user')].some((bubble) =>"
        " bubble.textContent === 'Draft the launch note')");
    b.wait_for(
        "[...document.querySelectorAll('.remote-workspace__bubble--assistant')].some((bubble) =>"
        " bubble.textContent === 'Drafted on the studio computer.')");
    EXPECT_TRUE(b.sql("SELECT id FROM messages").empty()) << "the turn ran on A, not on B";

    // A's window has the new chat, with the prompt and the answer, on the second agent.
    const Json stored = chat().sql("SELECT id, bot_id FROM conversations");
    ASSERT_EQ(stored.size(), 1u) << stored;
    // Index 1 is Writer, the agent chosen in B, so the choice reached A along with the prompt.
    EXPECT_EQ(stored[0]["bot_id"], agents[1]);
    chat().click_in(".settings-view", "← Back to chat");
    // The chat is picked by its id, so the test doesn't depend on the title it was given.
    const std::string row = fmt::format(".chat-sidebar__item[data-conversation-id=\"{}\"]",
                                        stored[0]["id"].get<std::string>());
    chat().wait_for(fmt::format("document.querySelector({}) !== null", Json(row).dump()));
    chat().click_element(row);
    chat().wait_for(
        "document.querySelector('.message--user')?.textContent.includes('Draft the launch note') &&"
        " document.querySelector('.message--assistant')?.textContent.includes("
        "'Drafted on the studio computer.')");

    // A stops sharing: B keeps what it showed and says A is away.
    chat().click_in(".main-header", "Settings");
    set_sharing(false);
    b.wait_for("document.querySelector('.remote-workspace__mark')?.textContent === 'Offline'");
    b.wait_for(fmt::format(
        "document.querySelector('.remote-workspace__via')?.textContent.endsWith(' · showing last known data') &&"
        " document.querySelector('textarea[name=remote-message]')?.placeholder === {}",
        Json(host_name + " is offline.").dump()));
    // Looked for after the Offline mark, so what is found here is the text B kept.
    b.wait_for(
        "[...document.querySelectorAll('.remote-workspace__bubble--assistant')].some((bubble) =>"
        " bubble.textContent === 'Drafted on the studio computer.')");
    b.wait_for(
        "[...document.querySelectorAll('.remote-workspace__header button')].some((button) =>"
        " button.textContent === 'Reconnect')");

    // Opening the chat again waits until A is back.
    b.wait_for(
        "(() => { const button = document.querySelector('.remote-workspace__chats button');"
        " button?.click(); return !!button; })()");
    b.wait_for(
        "document.querySelector('.remote-workspace__error[role=alert]')?.textContent === "
        "'This computer is offline. Live actions will resume when it reconnects.'");
}

// Signed in to an account that allows direct links, with one computer linked to this one.
class LinkedComputerFlow : public RemoteComputersFlow {
protected:
    // Writes the client record into the settings instead of going through pairing, so that the
    // host knows the id and public key of laptop_. The record is stored before sharing is turned
    // on, so it is there when the host starts.
    void sign_in_and_share() {
        ASSERT_NO_FATAL_FAILURE(sign_in(session(), "ada@example.test"));
        const Json client = {{"id", laptop_.device_id()},
                             {"name", "Laptop"},
                             {"publicKey", laptop_.identity().public_text()},
                             {"clientKind", "desktop"},
                             {"status", "active"},
                             {"createdAt", 1},
                             {"revokedAt", nullptr}};
        // The JSON goes between SQL single quotes as it is, so no field of the record may contain
        // one.
        chat().execute(fmt::format(
            "INSERT INTO settings (key, value) VALUES ('vesk_tarn_remote_direct_clients', '{}')",
            Json::array({client}).dump()));
        chat().wait_for("document.querySelector('.remote-computers-settings') !== null");
        set_sharing(true);
        chat().wait_for("document.querySelector('.remote-computers-settings__addresses') !== null");
    }

    // Says hello over a new socket and takes the host's ready.
    void connect() {
        // Has to run before send_request and answer_to: peer_ is null until then, and laptop_
        // needs the host's ready message, with its public key, before it seals requests. Another
        // call replaces the earlier socket.
        peer_ = std::make_unique<DirectLinkPeer>(39391);
        peer_->send(testing::relay_frame({laptop_.hello("bGFwdG9wLXNlc3Npb24tMQ")}));
        ASSERT_TRUE(peer_->wait_for([](const std::vector<Json>& got) {
            return !got.empty() && got.back().value("type", "") == "secure.ready";
        }));
        const Json ready = peer_->received().back();
        ASSERT_TRUE(laptop_.accept_ready(ready, ready["payload"].value("publicKey", "")));
    }

    // Puts the request in an envelope, seals it and sends it without waiting. The envelope's id is
    // made from the request id, so "g1" gives "env-g1". answer_to finds the reply by the request
    // id, so each request in a test needs its own.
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
                // Goes through all messages received so far and not just the newest, as other
                // messages share the socket. A box that doesn't open or answers another request is
                // passed over.
                for (const auto& box : got) {
                    Json addressed = box;
                    // The target is set on a copy, because `got` is const and keeps the messages
                    // as they arrived.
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
        // EXPECT and not ASSERT, because a function that returns a value can't use ASSERT. After a
        // timeout `answer` is returned as it was constructed.
        EXPECT_TRUE(answered) << request_id;
        return answer;
    }

    // For requests the host answers by itself. One that waits for the user needs send_request,
    // then the press in the window, then answer_to; this call would block before the press could
    // happen.
    Json ask(const std::string& type, const Json& payload, const std::string& request_id) {
        send_request(type, payload, request_id);
        return answer_to(request_id);
    }

    // Polls until the button is there and presses it. The label stands in double quotes in the
    // script, since "Don't allow" contains an apostrophe.
    void press_in_grant_dialog(const std::string& label) {
        chat().wait_for(fmt::format(
            "(() => {{ const button = [...document.querySelectorAll('.folder-grant-dialog button')]"
            ".find((each) => each.innerText.trim() === \"{}\"); button?.click(); return !!button; }})()",
            label));
    }

    // The same identity is stored as the linked client, says hello and seals the requests, so it
    // lives as long as the test.
    testing::TestPhone laptop_{"laptop-client-0001"};
    std::unique_ptr<DirectLinkPeer> peer_;
};

TEST_F(LinkedComputerFlow, AFolderALinkedComputerAsksForIsSharedOnlyWhenTheUserAllowsIt) {
    sign_in_and_share();
    // Asked of the app, so that the folders lie under the home directory the host itself reports.
    const auto home = std::filesystem::path(invoke("get_home_dir").value.get<std::string>());
    std::filesystem::create_directories(home / "Shared");
    std::filesystem::create_directories(home / "Photos");
    // The temporary stream is closed at the end of the statement, so the text is written out
    // before the host lists the folder.
    std::ofstream(home / "Shared" / "plan.txt") << "plan";
    connect();

    const std::string shared = (home / "Shared").string();
    // Being linked gives no access to folders by itself. The same path is asked for again as "b2"
    // once it is allowed.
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
    // The dialog has to be gone before the second request, or the next press could find this one's
    // buttons.
    chat().wait_for("document.querySelector('.folder-grant-dialog') === null");
    const Json grants = chat().sql(
        "SELECT value FROM settings WHERE key = 'vesk_tarn_remote_host_folder_grants'");
    ASSERT_EQ(grants.size(), 1u);
    // The column holds the grants as JSON text, so the row's string is parsed once more.
    const Json saved = Json::parse(grants[0]["value"].get<std::string>());
    ASSERT_EQ(saved.size(), 1u);
    // The grant names both the device and the folder, so it is tied to this laptop and this path.
    EXPECT_EQ(saved[0]["clientDeviceId"], laptop_.device_id());
    EXPECT_EQ(saved[0]["path"], shared);
    const Json listed = ask("fs.browse", {{"path", shared}}, "b2");
    EXPECT_EQ(listed.value("ok", false), true) << listed;
    // The whole list is compared: the file made above must be there, and an extra entry would fail
    // the test.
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
    // The refusal changes nothing on disk or in the grants that would open the folder: browsing
    // gives the same error as a folder never asked for.
    EXPECT_EQ(ask("fs.browse", {{"path", photos}}, "b3").value("error", ""), "folder_not_granted");
}

} // namespace
} // namespace tarn::e2e
