// SPDX-License-Identifier: GPL-3.0-or-later
// The Syzygy tables the tests read (the 3-4-piece set beside the project, where
// CI has it too) and the Fathom library's own probes of a position read
// straight from its FEN text, apart from the engine's board: the reference
// the tablebase tests compare with.
#pragma once

#include <gtest/gtest.h>
#include <tbprobe.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace syzygy_test {

inline const std::string TABLES = VELTRANE_SYZYGY_DIR;

// Why the tests cannot run, or empty when the tables are there.
inline std::string missing_tables() {
    if (std::filesystem::exists(TABLES + "/KRvK.rtbw") && std::filesystem::exists(TABLES + "/KRvK.rtbz")) return "";
    return "the Syzygy tables are not in " + TABLES + " (the 3-4-piece set beside the project)";
}

inline bool running_in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// The position of a FEN as the library's bitboards (a1 = 0).
struct LibraryPosition {
    std::uint64_t white = 0, black = 0, kings = 0, queens = 0, rooks = 0, bishops = 0, knights = 0, pawns = 0;
    unsigned rule50 = 0, castling = 0, ep = 0;
    bool white_to_move = true;
};

inline LibraryPosition library_position(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, castling, ep;
    LibraryPosition p;
    in >> placement >> side >> castling >> ep >> p.rule50;
    int square = 56;
    for (char c : placement) {
        if (c == '/') {
            square -= 16;
        } else if (c >= '1' && c <= '8') {
            square += c - '0';
        } else {
            const std::uint64_t bit = std::uint64_t{1} << square++;
            (c >= 'a' ? p.black : p.white) |= bit;
            switch (c | 0x20) {
                case 'k': p.kings |= bit; break;
                case 'q': p.queens |= bit; break;
                case 'r': p.rooks |= bit; break;
                case 'b': p.bishops |= bit; break;
                case 'n': p.knights |= bit; break;
                default: p.pawns |= bit;
            }
        }
    }
    p.white_to_move = side == "w";
    p.castling = castling == "-" ? 0 : 1;
    p.ep = ep == "-" ? 0 : static_cast<unsigned>((ep[0] - 'a') + 8 * (ep[1] - '1'));
    return p;
}

// The library's DTZ probe with every move's result (TB_RESULT_FAILED ends
// the list); the fifty-move counter as the FEN gives it.
inline unsigned library_root(const std::string& fen, unsigned* results) {
    const LibraryPosition p = library_position(fen);
    return tb_probe_root(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, p.rule50, p.castling, p.ep,
                         p.white_to_move, results);
}

}  // namespace syzygy_test

// Skips a test whose tables are missing; under CI=true that fails instead.
#define SYZYGY_REQUIRE_TABLES()                                                 \
    do {                                                                        \
        const std::string reason = syzygy_test::missing_tables();               \
        if (!reason.empty()) {                                                  \
            if (syzygy_test::running_in_ci()) FAIL() << reason << " (CI=true)"; \
            GTEST_SKIP() << reason;                                             \
        }                                                                       \
    } while (false)
