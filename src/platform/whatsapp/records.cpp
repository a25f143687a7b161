#include "platform/whatsapp/records.hpp"

#include <sodium.h>

namespace tarn::platform::whatsapp {

namespace {

KeyPair new_key_pair() {
    KeyPair pair;
    crypto_box_keypair(pair.public_key.data(), pair.private_key.data());
    return pair;
}

} // namespace

DeviceRecord new_device_record() {
    if (sodium_init() < 0) {
        std::abort();
    }
    DeviceRecord record;
    record.registration_id = 1 + randombytes_uniform(2147483647U);
    record.noise_key = new_key_pair();
    record.identity_key = new_key_pair();
    record.signed_prekey = new_key_pair();
    // The signature over the signed prekey is made by the protocol layer when it pairs.
    randombytes_buf(record.adv_secret.data(), record.adv_secret.size());
    return record;
}

} // namespace tarn::platform::whatsapp
