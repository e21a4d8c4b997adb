// SPDX-License-Identifier: GPL-3.0-or-later
// "setoption" as the interpreter reads it: check values and option names
// without regard to case.
#include <gtest/gtest.h>

#include <string>

#include "board/tables.h"
#include "front/uci.h"
#include "search/search.h"
#include "time/timeman.h"

namespace {

// Feeds "setoption" lines to uci_handlecommand and reads back the globals they change. Tables and
// hash are set up once for the suite, so the tests share that state and must not rely on values
// left by another.
class Options : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        oracle_build_tables();
        transpositions_init();
        transpositions_set_hash_size(1);
        uci_allocate();
    }
    // The handler takes a writable pointer, so it gets a local copy ending in a newline.
    static void command(const std::string& text) {
        std::string line = text + "\n";
        uci_handlecommand(line.data());
    }
};

TEST_F(Options, PonderIsOnForTrueInAnyCaseOnly) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"true", true}, {"TRUE", true},   {"True", true},   {"1", false},
                 {"yes", false}, {"false", false}, {"truex", false}, {"tru", false}};
    for (const auto& c : cases) {
        // Starts from the opposite of the expected value, so an ignored command fails: for "yes"
        // the flag starts true and must become false.
        is_ponder_enabled.exchange(!c.on);
        command(std::string("setoption name PONDER value ") + c.value);
        EXPECT_EQ(is_ponder_enabled.load(), c.on) << c.value;
    }
}

TEST_F(Options, SpinNamesInAnyCaseSetTheirOption) {
    command("setoption name hASH value 2");
    // 65536 per unit of Hash, so value 2 gives 131072.
    EXPECT_EQ(transpositions_size(), 2 * 65536);
    command("setoption name MOVE overhead value 123");
    EXPECT_EQ(configured_overhead.load(), 123);
    command("setoption name Move Overhead value 0");
    command("setoption name Hash value 1");
}

}  // namespace
