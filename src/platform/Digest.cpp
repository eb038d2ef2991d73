/*
 * Computes SHA-256 with OpenSSL's one-shot digest call; the hex form is built from the raw digest,
 * so a failed digest throws from both.
 */
#include "platform/Digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace tolvan {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size())
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

std::string sha256Hex(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (std::uint8_t byte : sha256(bytes)) {
        // High nibble first: byte 0x0A becomes "0a", keeping two characters per byte.
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0xF]);
    }
    return text;
}

} // namespace tolvan
