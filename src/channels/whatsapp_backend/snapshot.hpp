#pragma once

#include <cstdint>
#include <span>

#include "channels/whatsapp_backend/state.hpp"
#include "platform/result.hpp"

// The byte form of a session snapshot: fields back to back in declaration order, fixed-width
// little-endian integers, 8-byte counts before texts, byte strings, lists and maps, a 0/1 tag
// before optional values; no header and no version. The device's library credentials, when it
// has any, follow the record behind a mark of their own.
namespace tarn::channels::whatsapp_backend {

// Sized exactly before it is filled.
Bytes encode_snapshot(const PersistedBackendSnapshot& snapshot);

// Reads one snapshot from the front of `bytes` and the device's library credentials behind it,
// ignoring anything else that follows. Errors: "unexpected
// end of snapshot at byte {}", "invalid boolean {} at byte {}", "invalid option tag {} at byte
// {}", "text at byte {} is not UTF-8", "key pair of {} bytes at byte {}".
Result<PersistedBackendSnapshot> decode_snapshot(std::span<const std::uint8_t> bytes);

} // namespace tarn::channels::whatsapp_backend
