// SPDX-License-Identifier: GPL-3.0-or-later
// Diagnostics and self-tests: the built-in test suites and the EPD test
// runner with its SAN move reader (the developer commands that start them
// are the front end's).
#pragma once

#include <cstdint>

#include "board/types.h"

// ---- built-in test suites ----
void testsuite_perft();  // every row of the perft table
// One row: the leaf counts at depth 1, 2, ... (the list ends with 0) of the position.
void test_perft(const char* fen, const char* label, const std::int64_t* expected);

// ---- search suite ----
// Runs search group 1 to 4 (any other number runs no position) and prints the
// time and the "SEARCH TESTS" summary.
void testsuite_search(int group);
// One row: a reporting search of the position to the depth must return the move.
void test_search(const char* label, const char* move_text, const char* fen, std::uint8_t depth);

// The positions of the "bench" workload (search group 3), for benchmarks
// that time other searches on them: the FEN of the index-th, nullptr past the last.
const char* testsuite_bench_fen(int index);

// "bench selective": the selective search's fixed workload on one thread,
// ending with one line "<nodes> nodes <speed> nps".
void testsuite_bench_selective();

// ---- evaluation suite ----
#include <cstdint>

// Checks failed, passed and run by the latest suite; every suite resets them
// when it starts.
inline std::int32_t testsuite_fail = 0;
inline std::int32_t testsuite_success = 0;
inline std::int32_t testsuite_total = 0;

// Sum of the distances of the suite's scores from the middle of their bounds.
extern std::int32_t eval_total_distance;

void testuite_eval();  // every row of the evaluation table
// One check: the position's score for the side to move within [lower, upper].
void test_eval(const char* label, const char* fen, std::int16_t lower, std::int16_t upper);

// ---- EPD test runner and SAN moves ----
// Runs the EPD files named on the command line: args are the arguments after
// "--epd" (milliseconds per position, rounds, one or more file paths) and
// count is how many there are. Ends the program through require on bad input.
void testsuite_epd(int count, char** args);

// The move a SAN text (e.g. "Nbd7", "exd8=Q+", "O-O") names in the position,
// whose attack maps must be current. Ends the program through require when
// the text names no legal move.
Move parsing_move_from_san(const Board& board, const char* san);
