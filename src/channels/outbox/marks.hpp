#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

// The statements that record a delivery's outcome; an id that names no row changes nothing.
namespace tarn::channels::outbox {

Status mark_message_sent(platform::sqlite::Connection& connection, std::string_view id);
// How many parts of a row still 'sending' have been delivered; a row in another state keeps its
// count.
Status mark_parts_delivered(platform::sqlite::Connection& connection, std::string_view id,
                            std::size_t delivered);
// A row still 'sending' whose delivery never reached its channel goes back to the queue.
Status mark_message_pending(platform::sqlite::Connection& connection, std::string_view id);
// A row still 'sending' whose delivery may go through later goes back to the queue with the parts
// delivered so far and why, not to be claimed (nor any row of its chat) for `wait`.
Status mark_message_retry(platform::sqlite::Connection& connection, std::string_view id,
                          std::size_t delivered, std::string_view error, std::chrono::seconds wait);
Status mark_message_failed(platform::sqlite::Connection& connection, std::string_view id,
                           std::string_view error);
Status mark_delivery_attempt_delivered(platform::sqlite::Connection& connection,
                                       std::string_view attempt_id);
Status mark_delivery_attempt_failed(platform::sqlite::Connection& connection,
                                    std::string_view attempt_id, std::string_view error);

} // namespace tarn::channels::outbox
