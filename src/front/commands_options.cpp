// The option, new-game and "ponderhit" commands. Each option is stored and
// range-checked by the module that owns it; this only maps names to setters.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/types.h"
#include "book/book.h"
#include "eval/eval.h"
#include "front/uci.h"
#include "search/search.h"
#include "time/timeman.h"

namespace {

std::int32_t read_number(const char* text) { return static_cast<std::int32_t>(std::strtol(text, nullptr, 10)); }

void print_unknown_option(const char* name) {
    std::printf("unknown option '%s'\n", name);
    std::fflush(stdout);
}

// "setoption name <one-word name> value <value>"
void set_one_word_option(const char* name, const char* value) {
    if (std::strcmp(name, "Contempt") == 0) eval_set_contempt_factor(read_number(value));
    else if (std::strcmp(name, "Hash") == 0) transpositions_set_hash_size(read_number(value));
    else if (std::strcmp(name, "Ponder") == 0) is_ponder_enabled.exchange(std::strcmp(value, "true") == 0);
    else if (std::strcmp(name, "OwnBook") == 0) opening_book_set_enabled(std::strcmp(value, "true") == 0);
    else print_unknown_option(name);
}

}  // namespace

bool time_management_answer_from_book(const Board& board, char** tokens, int count, SearchHandle& handle) {
    Move reply = NO_MOVE;
    Move move = opening_book_answer(board, reply);
    if (move == NO_MOVE) return false;
    handle = move_now(move);
    // Pondering or analysing, it waits for "ponderhit" or "stop" as a search would.
    if (time_management_answer_waits(tokens, count)) time_management_hold_answer(move, reply);
    else parsing_printbestmove(move, reply);
    return true;
}

bool command_setoption(char** args, int count) {
    if (count < 4 || std::strcmp(args[0], "name") != 0) return true;
    if (count == 4) {
        set_one_word_option(args[1], args[3]);
    } else if (count == 5 && std::strcmp(args[1], "Move") == 0 && std::strcmp(args[2], "Overhead") == 0) {
        time_management_set_overhead(read_number(args[4]));
    } else {
        print_unknown_option(args[1]);
    }
    return true;
}

bool command_ucinewgame(char**, int) {
    transpositions_clear();
    return true;
}

bool command_ponderhit(char**, int) {
    time_management_ponderhit(*curr_board);
    return true;
}
