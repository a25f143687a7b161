#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "models/downloads/huggingface.hpp"
#include "platform/http/client.hpp"
#include "platform/result.hpp"

// One repository's file listing at its current commit, from the hub's model API.
namespace tarn::models::downloads {

struct HuggingFaceSnapshot {
    std::string sha;
    std::vector<HuggingFaceSnapshotFile> files; // in listing order
};

// `limits` gives the caller's time limits; owner and repository are already cleaned.
boost::asio::awaitable<Result<HuggingFaceSnapshot>>
fetch_huggingface_snapshot(platform::http::Client& client, platform::http::Request limits,
                           std::string owner, std::string repo);

} // namespace tarn::models::downloads
