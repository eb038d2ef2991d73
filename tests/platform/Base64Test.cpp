/*
 * Checks base64 encoding against known texts, decoding against malformed ones, and then both
 * together by round trips over all byte values.
 */
#include "platform/Base64.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

TEST(Base64, EncodesWithPaddingInEitherAlphabet) {
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("hi"), "aGk=");
    EXPECT_EQ(base64Encode("h"), "aA==");
    EXPECT_EQ(base64Encode("hello!"), "aGVsbG8h");
    // The bits 111110 111111 1111(00) give digits 62, 63 and 60; the first two are where the
    // alphabets differ.
    EXPECT_EQ(base64Encode("\xFB\xFF"), "+/8=");
    EXPECT_EQ(base64Encode("\xFB\xFF", base64URLAlphabet), "-_8=");
}

TEST(Base64, DecodesOnlyThePaddedStandardForm) {
    EXPECT_EQ(base64Decode(""), "");
    EXPECT_EQ(base64Decode("aGk="), "hi");
    EXPECT_EQ(base64Decode("aA=="), "h");
    EXPECT_EQ(base64Decode("+/8="), "\xFB\xFF");
    EXPECT_FALSE(base64Decode("aGk"));
    EXPECT_FALSE(base64Decode("a=Gk"));
    EXPECT_FALSE(base64Decode("aG=k"));
    EXPECT_FALSE(base64Decode("aGk=aGk="));
    EXPECT_FALSE(base64Decode("-_8="));
    EXPECT_FALSE(base64Decode("aG k"));
    // One digit carries 6 bits, too few for a byte.
    EXPECT_FALSE(base64Decode("a==="));
    EXPECT_FALSE(base64Decode("===="));
    EXPECT_FALSE(base64Decode("aGk=aGk"));
    EXPECT_FALSE(base64Decode("aGVsbG8=\n"));
}

TEST(Base64, EveryByteAtEveryPlaceOfAGroupComesBack) {
    // Lengths 0 to 5 end a text in every way a group can (whole, one or two bytes over), each
    // byte value at each place of it.
    for (std::size_t length = 0; length <= 5; ++length)
        for (int value = 0; value < 256; ++value) {
            std::string bytes;
            for (std::size_t at = 0; at < length; ++at) {
                // The filler 255 - value never equals value, so a byte decoded into the wrong
                // place shows.
                bytes.assign(length, static_cast<char>(255 - value));
                bytes[at] = static_cast<char>(value);
                const std::string text = base64Encode(bytes);
                // Each started group of three bytes takes four characters: length 4 gives 6 / 3 *
                // 4 = 8.
                ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
                ASSERT_EQ(base64Decode(text), bytes) << text;
            }
        }
}
