// SPDX-License-Identifier: GPL-3.0-or-later
// The command interpreter and the handshake and position commands.
#include "front/uci.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/require.h"
#include "board/types.h"
#include "eval/nnue/nnue_active.h"
#include "search/strength.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

Board* curr_board = nullptr;
char** curr_tokens = nullptr;
SearchHandle currmove;
bool currmove_ends_only_on_stop = false;

namespace {

// The first token that equals one of these words selects its handler.
// To add a command: declare its handler in uci.h and add one line here.
const Command COMMAND_TABLE[] = {
    {"go", command_go},
    {"stop", command_stop},
    {"ponderhit", command_ponderhit},
    {"position", command_position},
    {"ucinewgame", command_ucinewgame},
    {"uci", command_uci},
    {"isready", command_isready},
    {"quit", command_quit},
    {"setoption", command_setoption},
    {"d", command_d},
    {"do", command_do},
    {"perft", command_perft},
    {"test", command_test},
    {"pf", command_pf},
    {"bench", command_bench},
    {"tt", command_tt},
    {"info", command_info},
    {"moveorder", command_moveorder},
    {"eval", command_eval},
    {"nneval", command_nneval},
};

// Every whitespace character separates words (a GUI's trailing space or the
// CR of a CR LF line end never forms a word), and a line may hold any number
// of words: the table grows to fit.
std::vector<char*> token_table;

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int tokenize(char* line) {
    token_table.clear();
    char* p = line;
    for (;;) {
        while (*p != '\0' && is_space(*p)) ++p;
        if (*p == '\0') break;
        token_table.push_back(p);
        while (*p != '\0' && !is_space(*p)) ++p;
        if (*p == '\0') break;
        *p++ = '\0';
    }
    curr_tokens = token_table.data();
    return static_cast<int>(token_table.size());
}

CommandHandler find_handler(const char* word) {
    for (const Command& command : COMMAND_TABLE)
        if (std::strcmp(word, command.word) == 0) return command.handler;
    return nullptr;
}

// Every move is checked before it is played, so the board never holds a
// position that an illegal move would have corrupted.
void play_moves(char** moves, int count) {
    for (int i = 0; i < count; ++i) {
        Move move = parsing_move_in_position(*curr_board, parsing_move_from_uci(moves[i]));
        require(parsing_is_valid_move(*curr_board, move), "illegal move %s\n", moves[i]);
        makemove_makef(*curr_board, move);
    }
}

}  // namespace

bool uci_same_word(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

long long uci_read_number(const char* text) { return std::strtoll(text, nullptr, 10); }

void uci_allocate() {
    curr_board = new Board();
    token_table.reserve(TOKEN_SLOTS);
    curr_tokens = token_table.data();
}

void uci_release() {
    delete curr_board;
    curr_board = nullptr;
    token_table = std::vector<char*>();
    curr_tokens = nullptr;
}

bool uci_handlecommand(char* line) {
    int count = tokenize(line);
    if (count == 0) return true;
    for (int i = 0; i < count; ++i) {
        CommandHandler handler = find_handler(curr_tokens[i]);
        if (handler != nullptr) {
            const bool go_on = handler(curr_tokens + i + 1, count - i - 1);
            std::fflush(stdout);  // every reply reaches the controller when its command is done
            return go_on;
        }
    }
    return true;
}

// The replies go out whole, under the output lock, so that a search's lines
// never land inside them.
bool command_uci(char**, int) {
    search_uci_mode.exchange(true);  // from now on the progress lines carry the fields GUIs read
    search_print_lines(
        "id name veltrane v%s\nid author Dorthquill\n\n"
        "option name Move Overhead type spin default %d min %d max %d\n"
        "option name Hash type spin default %d min %d max %d\n"
        "option name Ponder type check default false\n"
        "option name OwnBook type check default false\n"
        "option name Contempt type spin default %d min %d max %d\n"
        "option name Threads type spin default %d min %d max %d\n"
        "option name UCI_Chess960 type check default false\n"
        "option name MultiPV type spin default %d min %d max %d\n"
        "option name Clear Hash type button\n"
        "option name UCI_LimitStrength type check default false\n"
        "option name UCI_Elo type spin default %d min %d max %d\n"
        "option name Search type combo default classic var classic var selective\n"
#ifdef VELTRANE_SYZYGY
        "option name SyzygyPath type string default <empty>\n"
        "option name SyzygyProbeDepth type spin default 1 min 1 max 100\n"
        "option name Syzygy50MoveRule type check default true\n"
        "option name SyzygyProbeLimit type spin default 7 min 0 max 7\n"
#endif
        "option name Network type check default true\n"
        "option name EvalFile type string default %s\n"
        "uciok\n",
        VELTRANE_VERSION, 0, 0, 50000, 128, 1, 32766, 0, -250, 250, 1, 1, SEARCH_MAX_THREADS, 1, 1, MAX_MULTIPV, STRENGTH_MAX_ELO,
        STRENGTH_MIN_ELO, STRENGTH_MAX_ELO, NNUE_EMBEDDED_NAME);
    return true;
}

bool command_isready(char**, int) {
    search_print_lines("readyok\n");
    return true;
}

bool command_quit(char**, int) { return false; }

bool command_position(char** args, int count) {
    if (count == 0) return true;
    if (std::strcmp(args[0], "fen") == 0) {
        // The FEN fields run up to "moves" when it stands among the next seven tokens.
        int moves_at = -1;
        for (int i = 1; i < count && i <= 7; ++i) {
            if (std::strcmp(args[i], "moves") == 0) {
                moves_at = i;
                break;
            }
        }
        int fields = (moves_at < 0 ? count : moves_at) - 1;
        if (fields > 6) fields = 6;
        *curr_board = parsing_from_fen_parts(args + 1, fields);
        if (moves_at >= 0) play_moves(args + moves_at + 1, count - moves_at - 1);
    } else if (std::strncmp(args[0], "startpos", 8) == 0) {
        *curr_board = parsing_from_fen(START_FEN);
        if (count >= 3 && std::strncmp(args[1], "moves", 5) == 0) play_moves(args + 2, count - 2);
    }
    return true;
}
