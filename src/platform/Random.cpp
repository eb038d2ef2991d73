/*
 * Draws bytes from OpenSSL and turns sixteen of them into UUID text, so a generator failure
 * reaches callers of either function as an exception.
 */
#include "platform/Random.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace tolvan {

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("the random number generator failed");
    return bytes;
}

std::string randomUUID() {
    std::string raw = randomBytes(16);
    raw[6] = static_cast<char>((raw[6] & 0x0F) | 0x40); // version 4
    // Leaves the top two bits as 10: 0xFF becomes 0xBF, printed as BF.
    raw[8] = static_cast<char>((raw[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        // Where char is signed, 0xF0 would otherwise shift to a negative index.
        auto byte = static_cast<unsigned char>(raw[i]);
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0xF]);
    }
    return text;
}

} // namespace tolvan
