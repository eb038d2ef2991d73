/*
 * Pins the digest to fixed SHA-256 values and checks the shape and distinctness of a hundred
 * random UUIDs.
 */
#include "platform/Digest.hpp"
#include "platform/Random.hpp"

#include <gtest/gtest.h>

#include <set>

TEST(Digest, KnownSHA256Values) {
    EXPECT_EQ(tolvan::sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(tolvan::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Random, UUIDsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = tolvan::randomUUID();
        ASSERT_EQ(uuid.size(), 36u);
        for (int dash : {8, 13, 18, 23})
            EXPECT_EQ(uuid[dash], '-');
        // In the 8-4-4-4-12 layout index 14 opens the third group with the version digit, and
        // index 19 opens the fourth, whose top two bits are 10, hence 8, 9, A or B.
        EXPECT_EQ(uuid[14], '4');
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos);
        EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(tolvan::randomBytes(0).size(), 0u);
}
