// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's generator yields the C library's rand() sequence of glibc, so
// book choices and budget jitter come out the same on every platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "board/random.h"

namespace {

// The well-known first outputs of glibc's rand() without srand (seed 1).
const std::vector<int> GLIBC_UNSEEDED = {1804289383, 846930886, 1681692777, 1714636915, 1957747793,
                                         424238335,  719885386, 1649760492, 596516649,  1189641421};

// Must stay the first test of this file: it sees the state before any seeding.
TEST(Random, UnseededStartsLikeTheCLibraryDefault) {
    for (int expected : GLIBC_UNSEEDED) EXPECT_EQ(random_next(), expected);
}

TEST(Random, SeedsZeroAndOneGiveTheDefaultSequence) {
    for (unsigned seed : {0u, 1u}) {
        random_seed(seed);
        for (int expected : GLIBC_UNSEEDED) EXPECT_EQ(random_next(), expected) << "seed " << seed;
    }
}

#if defined(__GLIBC__)
// Against glibc itself, over millions of draws, for small, calendar-time,
// sign-bit and all-ones seeds (the seed is read as a signed word).
TEST(Random, MatchesGlibcRand) {
    for (unsigned seed : {1u, 0u, 7u, 1766530000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        std::srand(seed);
        random_seed(seed);
        int mismatches = 0;
        for (int i = 0; i < 1000000 && mismatches < 5; ++i) {
            int expected = std::rand();
            int got = random_next();
            if (got != expected) {
                ADD_FAILURE() << "seed " << seed << " draw " << i << ": " << got << " != " << expected;
                ++mismatches;
            }
        }
    }
}
#endif

}  // namespace
