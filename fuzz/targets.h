// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz targets: each takes one input (a byte string) and feeds it to one of
// the engine's readers of outside text. The libFuzzer programs (fuzz/) and the
// corpus replay test (tests/front_fuzz_replay.cpp) call the same functions.
//
// A target returns normally when the engine went on or refused the input
// through `require` (which unwinds in fuzz builds and exits with status 1 in
// every other build). A broken property (an illegal move generated, a board
// that does not read back from its own FEN, ...) aborts with a message on
// standard error, so the fuzzer records it as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

using TargetFunction = void (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;  // also the corpus directory fuzz/corpus/<name>
    TargetFunction run;
};

// The targets built from the modules present in this tree.
const Target* targets(std::size_t* count);
const Target* find_target(const char* name);

// The start-up a target needs (attack tables, keys, a small transposition
// table, the current position); runs once per process. Standard output goes
// to /dev/null from here on: the engine's output is not inspected.
void init_engine();

// Set by a program that can close the files a `require` left open (the EPD
// runner's, when it unwinds); the EPD target calls it after every input.
extern void (*close_files_left_open)();

}  // namespace fuzz
