// SPDX-License-Identifier: GPL-3.0-or-later
// Colour symmetry: a position and its colour mirror (ranks flipped, colours
// swapped, the other side to move) score the same for the side to move when
// both kings stand on ranks 1, 4, 5 or 8 (where the king shield zones are
// mirror images of each other).
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "board/notation.h"
#include "board/tables.h"
#include "board/types.h"
#include "eval/eval.h"

namespace {

class EvalSymmetryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool built = false;
        if (!built) oracle_build_tables();
        built = true;
    }
};

// Mirrors the placement, the side to move and the castling letters; the
// en passant square moves to the other side's third rank.
std::string mirror_fen(const std::string& fen) {
    std::string fields[6];
    int count = 0;
    for (size_t i = 0; i < fen.size() && count < 6;) {
        while (i < fen.size() && fen[i] == ' ') ++i;
        size_t end = fen.find(' ', i);
        if (end == std::string::npos) end = fen.size();
        if (end > i) fields[count++] = fen.substr(i, end - i);
        i = end;
    }
    std::string ranks[8];
    int r = 0;
    for (char c : fields[0]) {
        if (c == '/') ++r;
        else
            ranks[r] += std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    }
    std::string placement;
    for (int i = 7; i >= 0; --i) placement += ranks[i] + (i ? "/" : "");
    // White's letters come first: they are Black's turned to upper case.
    std::string castling, black_rights;
    for (char c : fields[2]) {
        if (c == '-') castling += c;
        else if (std::islower(static_cast<unsigned char>(c)))
            castling += static_cast<char>(std::toupper(c));
        else
            black_rights += static_cast<char>(std::tolower(c));
    }
    castling += black_rights;
    std::string ep = fields[3];
    if (ep.size() == 2) ep[1] = static_cast<char>('1' + ('8' - ep[1]));
    std::string out = placement + (fields[1] == "w" ? " b " : " w ") + castling + " " + ep;
    for (int i = 4; i < count; ++i) out += " " + fields[i];
    return out;
}

// A random position with both kings on ranks 1, 4, 5 or 8, not touching,
// and up to eight further men a side (pawns on ranks 2 to 7).
std::string random_position(std::mt19937& rng) {
    char board[64];
    for (char& c : board) c = '.';
    const int king_ranks[4] = {0, 3, 4, 7};
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int wk = 8 * king_ranks[pick(4)] + pick(8);
    int bk;
    do {
        bk = 8 * king_ranks[pick(4)] + pick(8);
    } while (std::abs(bk / 8 - wk / 8) <= 1 && std::abs(bk % 8 - wk % 8) <= 1);
    board[wk] = 'K';
    board[bk] = 'k';
    const char* pieces = "QRRBBNNPPPPPPPP";
    for (int side = 0; side < 2; ++side) {
        const int men = pick(9);
        for (int m = 0; m < men; ++m) {
            char piece = pieces[pick(15)];
            int square;
            do {
                square = pick(64);
            } while (board[square] != '.' || (piece == 'P' && (square < 8 || square >= 56)));
            board[square] = side == 0 ? piece : static_cast<char>(std::tolower(piece));
        }
    }
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const char c = board[8 * rank + file];
            if (c == '.') {
                ++empty;
                continue;
            }
            if (empty) fen += static_cast<char>('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty) fen += static_cast<char>('0' + empty);
        if (rank) fen += '/';
    }
    return fen + (pick(2) ? " w" : " b") + " - - 0 1";
}

TEST_F(EvalSymmetryTest, MirrorHelperIsAnInvolution) {
    const std::string fen = "r3k2r/8/8/8/4Pp2/8/8/R3K2R b KQq e3 0 1";
    EXPECT_EQ(mirror_fen(fen), "r3k2r/8/8/4pP2/8/8/8/R3K2R w Qkq e6 0 1");
    EXPECT_EQ(mirror_fen(mirror_fen(fen)), fen);
}

TEST_F(EvalSymmetryTest, WorkedExamplesAndSuitePositions) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
        "8/8/8/4k3/8/8/8/3NK3 w - - 0 1",
        "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
        "r1bqkb1r/ppp2ppp/2n1pn2/8/2PPp3/2N1B3/PP3PPP/R2QKBNR w KQkq - 2 6",
        "rnbqr1k1/ppb2ppp/2pp1n2/4p3/NPP5/P2P1NP1/4PPBP/R1BQ1RK1 w - - 1 11",
        "r1b1kb1r/ppp2pp1/2p5/4Pn1p/8/2N2N1P/PPP2PP1/R1B2RK1 w - - 0 11",
        "2r1nrk1/pppqbpp1/2np3P/8/3PPN2/P3B3/1PP4Q/2K3RR b - - 0 24",
        "1r3rk1/p2p1ppp/b1nN1n2/1p2p3/1P2P1P1/P4P2/B1PR1B1P/2KR4 b - - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    };
    for (const char* fen : fens) {
        const std::string mirrored = mirror_fen(fen);
        EXPECT_EQ(eval_evaluate(parsing_from_fen(fen)), eval_evaluate(parsing_from_fen(mirrored.c_str())))
            << fen << " | " << mirrored;
    }
}

TEST_F(EvalSymmetryTest, RandomPositions) {
    std::mt19937 rng(20261222);
    for (int i = 0; i < 2000; ++i) {
        const std::string fen = random_position(rng);
        const std::string mirrored = mirror_fen(fen);
        const Board board = parsing_from_fen(fen.c_str());
        const Board mirror = parsing_from_fen(mirrored.c_str());
        ASSERT_EQ(eval_evaluate(board), eval_evaluate(mirror)) << fen << " | " << mirrored;
    }
}

}  // namespace
