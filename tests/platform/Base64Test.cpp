#include "platform/Base64.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

TEST(Base64, EncodesWithPaddingInEitherAlphabet) {
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("hi"), "aGk=");
    EXPECT_EQ(base64Encode("h"), "aA==");
    EXPECT_EQ(base64Encode("hello!"), "aGVsbG8h");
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
}
