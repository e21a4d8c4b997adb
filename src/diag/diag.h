// Diagnostics and self-tests: developer commands, the built-in test suites
// and the EPD test runner with its SAN move reader.
#pragma once

#include "board/board.h"

// ---- EPD test runner and SAN moves ----
// Runs the EPD files named on the command line: args are the arguments after
// "--epd" (milliseconds per position, rounds, one or more file paths) and
// count is how many there are. Ends the program through require on bad input.
void testsuite_epd(int count, char** args);

// The move a SAN text (e.g. "Nbd7", "exd8=Q+", "O-O") names in the position,
// whose attack maps must be current. Ends the program through require when
// the text names no legal move.
Move parsing_move_from_san(const Board& board, const char* san);
