/*
 * Gives the app one empty, shared SenderPolicyState for the sender commands to fetch.
 */
#include "policies/senders/setup.hpp"

#include "policies/senders/state.hpp"

namespace tarn::policies::senders {

void register_sender_policy(const platform::shell::AppHandle& app) {
    app.manage(std::make_shared<SenderPolicyState>());
}

} // namespace tarn::policies::senders
