// SPDX-License-Identifier: GPL-3.0-or-later
// The EPD test runner: searches every position of the given files for a
// fixed time and counts how often the search finds the position's best move.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/clock.h"
#include "board/notation.h"
#include "board/require.h"
#include "board/types.h"
#include "diag/diag.h"
#include "search/search.h"
#include "search/selective/selective.h"

namespace {

constexpr int EPD_MAX_FEN_FIELDS = 6;

struct EpdScore {
    long solved = 0;
    long positions = 0;

    void add(const EpdScore& other) {
        solved += other.solved;
        positions += other.positions;
    }
};

// One whole line, however long, without its line end (LF or CR LF).
bool epd_read_line(std::FILE* file, std::string& line) {
    line.clear();
    char chunk[256];
    bool got = false;
    while (std::fgets(chunk, sizeof chunk, file)) {
        got = true;
        line += chunk;
        if (!line.empty() && line.back() == '\n') break;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return got;
}

void epd_skip_byte_order_mark(std::string& line) {
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
}

struct EpdPosition {
    Board board;
    Move best;
};

// The FEN fields are the tokens before "bm" (at most six); the best move is
// the first operand of "bm", up to the EPD terminator ';'.
EpdPosition epd_read_position(const std::string& line) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    std::vector<char*> tokens;
    for (char* token = std::strtok(text.data(), " \t"); token; token = std::strtok(nullptr, " \t")) tokens.push_back(token);
    int count = static_cast<int>(tokens.size());

    int bm = -1;
    for (int i = 0; i < count && bm < 0; ++i)
        if (std::strcmp(tokens[i], "bm") == 0) bm = i;
    int fen_fields = bm >= 0 && bm <= EPD_MAX_FEN_FIELDS ? bm : std::clamp(count - 1, 0, EPD_MAX_FEN_FIELDS);

    EpdPosition position;
    position.board = parsing_from_fen_parts(tokens.data(), fen_fields);

    char* san = bm >= 0 && bm + 1 < count ? tokens[bm + 1] : nullptr;
    if (san) san[std::strcspn(san, ";")] = '\0';  // the operation ends at its terminator
    require(san && san[0] != '\0', "epd line has no bm move: %s\n", line.c_str());
    position.best = parsing_move_from_san(position.board, san);
    return position;
}

// Searches for ms milliseconds. The stopwatch is armed for this search once it
// runs, so a tiny time cannot be lost to the search's start, and a stopwatch
// whose search has already ended never stops a later one.
Move epd_search(const Board& board, std::int32_t ms) {
    SearchHandle result = search_async_depth(board, SEARCH_UNLIMITED_DEPTH, false);
    search_arm_stopwatch(ms, search_async_stop);
    return result.get();
}

bool epd_is_blank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

EpdScore epd_run_file(const char* path, std::int32_t ms) {
    std::FILE* file = std::fopen(path, "rb");  // the same bytes on every platform
    require(file != nullptr, "file %s not found\n", path);
    std::printf("file %s : ", path);

    EpdScore score;
    std::string line;
    long line_number = 0;
    while (epd_read_line(file, line)) {
        if (++line_number == 1) epd_skip_byte_order_mark(line);
        if (epd_is_blank(line)) continue;  // EPD files often end with one
        EpdPosition position;
        {
            // a refusal of this line names it, on a line of its own after the digits
            RequireContext place(std::string(path) + ":" + std::to_string(line_number) + ": ");
            position = epd_read_position(line);
        }
        Move found = epd_search(position.board, ms);
        // Every position starts afresh, as after "ucinewgame": an empty table,
        // and no history the selective search learnt from the positions before.
        transpositions_clear();
        selective_new_game();
        bool solved = found == position.best;
        score.solved += solved;
        score.positions += 1;
        std::printf("%d", solved ? 1 : 0);
        std::fflush(stdout);
    }
    bool read_failed = std::ferror(file) != 0;
    std::fclose(file);
    if (read_failed) {
        RequireContext place("");  // on a line of its own after the digits
        require(false, "file %s could not be read\n", path);
    }
    std::printf(" = %ld / %ld", score.solved, score.positions);
    std::printf("\n");
    return score;
}

}  // namespace

void testsuite_epd(int count, char** args) {
    require(count >= 3, "illegal argument");
    std::int32_t ms = static_cast<std::int32_t>(std::strtoll(args[0], nullptr, 10));
    std::printf("ms = %ld\n", static_cast<long>(ms));
    std::int32_t rounds = static_cast<std::int32_t>(std::strtoll(args[1], nullptr, 10));
    std::printf("rounds = %ld\n", static_cast<long>(rounds));
    require(rounds >= 1, "illegal argument");

    const std::int32_t started = time_now_ms();
    EpdScore total;
    for (std::int32_t round = 1; round <= rounds; ++round) {
        std::printf("starting round %ld ...\n", static_cast<long>(round));
        EpdScore round_score;
        for (int i = 2; i < count; ++i) round_score.add(epd_run_file(args[i], ms));
        std::printf("round score %ld / %ld \n", round_score.solved, round_score.positions);
        total.add(round_score);
    }
    std::printf("TOTAL EPD TEST %ld / %ld \n", total.solved / rounds, total.positions / rounds);
    const std::int32_t elapsed = time_elapsed_ms(started);
    std::printf("time %.3fs\n", elapsed / 1000.0);
    std::fflush(stdout);
}
