/*
 * Derives key bytes with OpenSSL's HKDF. The inputs are described in a parameter list that a
 * single derive call reads, and any failure is thrown as a runtime_error.
 */
#include "platform/crypto/hkdf.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>

namespace tarn::platform::crypto {

namespace {

struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// The parameter only points at the caller's bytes, so they must live until the derive call ends.
// The cast satisfies the function's signature; the derivation only reads them.
OSSL_PARAM octets(const char* name, std::string_view bytes) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<char*>(bytes.data()), bytes.size());
}

} // namespace

std::string hkdf_sha256(std::string_view input_key, std::string_view salt, std::string_view info,
                        std::size_t length) {
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) {
        throw std::runtime_error("OpenSSL has no HKDF");
    }
    std::unique_ptr<EVP_KDF_CTX, KdfDeleter> context(EVP_KDF_CTX_new(kdf.get()));
    // A writable array because the parameter constructor takes a non-const pointer; the size 0
    // passed with it means the text's length is measured.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        octets(OSSL_KDF_PARAM_KEY, input_key),
        octets(OSSL_KDF_PARAM_SALT, salt),
        octets(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    std::string output(length, '\0');
    // Also catches a context that could not be created. More than 8160 bytes makes the derivation
    // fail.
    if (!context || EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(output.data()),
                                   length, params) != 1) {
        throw std::runtime_error("HKDF-SHA256 failed");
    }
    return output;
}

} // namespace tarn::platform::crypto
