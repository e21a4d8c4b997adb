// SPDX-License-Identifier: GPL-3.0-or-later
// Developer commands: print the position, play moves by hand, count perft
// leaves, run the built-in suites, load a FEN.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "board/notation.h"
#include "board/perft.h"
#include "board/position.h"
#include "board/require.h"
#include "board/types.h"
#include "diag/diag.h"
#include "front/uci.h"
#include "search/search.h"

namespace {

// The ply ring holds 256 states; a deeper perft would overwrite states it
// still has to take back.
constexpr long MAX_PERFT_DEPTH = 255;

// Plays the move of the latest search, waiting for the search to end; one
// that would only end on "stop" is stopped first. The position may have
// changed since the search began, so the move must still fit the board.
void play_search_result() {
    if (!currmove.valid()) return;
    SearchHandle pending = std::move(currmove);
    currmove = SearchHandle();
    if (currmove_ends_only_on_stop) search_stop_and_wait();
    currmove_ends_only_on_stop = false;
    const Move move = pending.get();
    if (move != NO_MOVE) {
        char text[8];
        parsing_move_to_text(move, text);
        require(makemove_is_sound(*curr_board, move), "illegal move %s\n", text);
    }
    makemove_makef(*curr_board, move);  // a refused search's NO_MOVE ends here
}

}  // namespace

bool command_d(char**, int) {
    auto output = search_output_lock();  // a running search's lines wait for the diagram
    parsing_printboard(*curr_board);
    return true;
}

bool command_do(char** args, int count) {
    if (count == 0) {
        play_search_result();
        return true;
    }
    Move move = parsing_move_in_position(*curr_board, parsing_move_from_uci(args[0]));
    // A move the generator would not produce may be played by hand, but
    // never one that breaks the board record.
    require(makemove_is_sound(*curr_board, move), "illegal move %s\n", args[0]);
    makemove_makef(*curr_board, move);
    return true;
}

bool command_perft(char** args, int count) {
    long long depth = 1;
    if (count > 0) {
        require(std::isdigit(static_cast<unsigned char>(args[0][0])) != 0, "'%s' was not a digit\n", args[0]);
        depth = std::strtoll(args[0], nullptr, 10);
        require(depth <= MAX_PERFT_DEPTH, "perft depth %s is deeper than %ld\n", args[0], MAX_PERFT_DEPTH);
    }
    perft(*curr_board, static_cast<int>(depth), true, search_thread_count());
    return true;
}

bool command_test(char** args, int count) {
    if (count == 0) return true;  // no suite named
    const char* suite = args[0];
    if (std::strncmp(suite, "all", 3) == 0) {
        testsuite_perft();
        testsuite_search(1);
        return true;
    }
    if (suite[0] == 's') {
        // read whole: a number that would wrap into 1..4 names no group
        const long long group = count >= 2 ? uci_read_number(args[1]) : 1;
        testsuite_search(group >= 1 && group <= 4 ? static_cast<int>(group) : 0);
        return true;
    }
    if (suite[0] == 'e') testuite_eval();
    if (suite[0] == 'p') testsuite_perft();
    return true;
}

bool command_pf(char** args, int count) {
    *curr_board = parsing_from_fen_parts(args, count);
    return true;
}
