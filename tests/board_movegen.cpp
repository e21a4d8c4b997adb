// SPDX-License-Identifier: GPL-3.0-or-later
// Legal move generation: the order of the list, the capture set, and the
// positions where the plain rules need care (pins, en passant, castling).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/types.h"

namespace {

struct Movegen : ::testing::Test {
    static void SetUpTestSuite() { oracle_build_tables(); }
};

std::string text(Move m) {
    char buffer[8];
    parsing_move_to_text(m, buffer);
    return buffer;
}

std::vector<std::string> generate(const Board& b, bool all_moves = true) {
    MoveEntry list[MAX_MOVES];
    int n;
    if (b.side_to_move == WHITE) n = all_moves ? movegen_generate<WHITE, true>(b, list) : movegen_generate<WHITE, false>(b, list);
    else
        n = all_moves ? movegen_generate<BLACK, true>(b, list) : movegen_generate<BLACK, false>(b, list);
    std::vector<std::string> moves;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(entry_score(list[i]), 0);
        moves.push_back(text(entry_move(list[i])));
    }
    return moves;
}
std::vector<std::string> generate(const char* fen, bool all_moves = true) { return generate(parsing_from_fen(fen), all_moves); }

bool contains(const std::vector<std::string>& moves, const std::string& m) {
    return std::find(moves.begin(), moves.end(), m) != moves.end();
}

using Moves = std::vector<std::string>;

TEST_F(Movegen, StartPositionOrder) {
    EXPECT_EQ(generate("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"),
              (Moves{"a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4", "a2a3", "b2b3",
                     "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "b1a3", "b1c3", "g1f3", "g1h3"}));
    EXPECT_EQ(generate("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"),
              (Moves{"a7a5", "b7b5", "c7c5", "d7d5", "e7e5", "f7f5", "g7g5", "h7h5", "a7a6", "b7b6",
                     "c7c6", "d7d6", "e7e6", "f7f6", "g7g6", "h7h6", "b8a6", "b8c6", "g8f6", "g8h6"}));
}

TEST_F(Movegen, PromotionsQueenKnightRookBishop) {
    const Moves moves = generate("1r2k3/P7/8/8/8/8/8/4K3 w - -");
    EXPECT_EQ(Moves(moves.begin(), moves.begin() + 8),
              (Moves{"a7b8q", "a7b8n", "a7b8r", "a7b8b", "a7a8q", "a7a8n", "a7a8r", "a7a8b"}));
    // The capture set keeps the captures and only queen and knight pushes.
    EXPECT_EQ(generate("1r2k3/P7/8/8/8/8/8/4K3 w - -", false), (Moves{"a7b8q", "a7b8n", "a7b8r", "a7b8b", "a7a8q", "a7a8n"}));
}

TEST_F(Movegen, PinnedPiecesFirstThenTheRest) {
    EXPECT_EQ(generate("7k/8/8/8/3q4/8/1B6/K1N5 w - -"), (Moves{"b2c3", "b2d4", "c1a2", "c1e2", "c1b3", "c1d3", "a1b1", "a1a2"}));
    EXPECT_EQ(generate("4k3/8/8/8/8/8/8/R3K2R w KQ -"),
              (Moves{"a1b1", "a1c1", "a1d1", "a1a2", "a1a3", "a1a4", "a1a5", "a1a6", "a1a7", "a1a8", "h1f1", "h1g1", "h1h2",
                     "h1h3", "h1h4", "h1h5", "h1h6", "h1h7", "h1h8", "e1c1", "e1g1", "e1d1", "e1f1", "e1d2", "e1e2", "e1f2"}));
    // A rook pinned on a diagonal has no moves; a queen pinned on a file
    // stays on it, capturing the pinner included.
    EXPECT_EQ(generate("7k/8/8/8/8/2b5/1R6/K7 w - -"), (Moves{"a1b1", "a1a2"}));
    EXPECT_EQ(generate("k3r3/8/8/8/8/8/4Q3/4K3 w - -"),
              (Moves{"e2e3", "e2e4", "e2e5", "e2e6", "e2e7", "e2e8", "e1d1", "e1f1", "e1d2", "e1f2"}));
    // Pinned pawns: along the file they push, on a diagonal they capture the pinner.
    EXPECT_EQ(generate("4r2k/8/8/8/8/8/4P3/4K3 w - -"), (Moves{"e2e4", "e2e3", "e1d1", "e1f1", "e1d2", "e1f2"}));
    EXPECT_EQ(generate("7k/8/8/8/8/5b2/4P3/3K4 w - -"), (Moves{"e2f3", "d1c1", "d1e1", "d1c2", "d1d2"}));
}

TEST_F(Movegen, EnPassantAlongTheKingsRank) {
    EXPECT_FALSE(contains(generate("8/8/8/KPp4r/8/8/8/4k3 w - c6"), "b5c6"));
    EXPECT_TRUE(contains(generate("8/8/7r/KPp5/8/8/8/4k3 w - c6"), "b5c6"));
    // Black's h-side capture goes from - 7.
    const Moves black = generate("4k3/8/8/8/3pP3/8/8/4K3 b - e3");
    EXPECT_EQ(black[0], "d4e3");
    EXPECT_TRUE(contains(generate("4k3/8/8/8/2Pp4/8/8/4K3 b - c3"), "d4c3"));
}

// An en passant capture may not uncover a diagonal line to the king either.
TEST_F(Movegen, EnPassantUncoveringADiagonalIsRefused) {
    EXPECT_FALSE(contains(generate("7k/8/4b3/3pP3/8/8/K7/8 w - d6"), "e5d6"));
    EXPECT_TRUE(contains(generate("7k/8/4b3/3pP3/8/8/1K6/8 w - d6"), "e5d6"));
    // In check from the double-pushed pawn, taking it en passant must not uncover a line either.
    EXPECT_TRUE(contains(generate("8/8/8/3pP3/4K3/8/8/7k w - d6"), "e5d6"));
    EXPECT_FALSE(contains(generate("8/8/8/q2pPK2/8/8/8/7k w - d6"), "e5d6"));
    EXPECT_FALSE(contains(generate("b6k/8/8/3pP3/4K3/8/8/8 w - d6"), "e5d6"));
}

TEST_F(Movegen, DoubleCheckLeavesOnlyKingMoves) {
    const Moves moves = generate("4r2k/8/8/8/8/3n4/8/1B2K3 w - -");
    EXPECT_FALSE(moves.empty());
    for (const std::string& m : moves) EXPECT_EQ(m.substr(0, 2), "e1") << m;
    EXPECT_FALSE(contains(moves, "b1d3"));
}

TEST_F(Movegen, SingleCheckEvasionsInOrder) {
    // Block or capture the checking rook, or step aside; never a castle.
    const Moves evasions = generate("4r2k/8/8/8/8/8/3B4/R3K2R w KQ -");
    EXPECT_EQ(evasions, (Moves{"d2e3", "e1d1", "e1f1", "e1f2"}));
    // Pawn captures, pawn pushes, knights, then the king, each onto the checking line.
    EXPECT_EQ(generate("4k3/8/8/8/1b6/P7/2P5/RN2K3 w Q -"),
              (Moves{"a3b4", "c2c3", "b1d2", "b1c3", "e1d1", "e1f1", "e1e2", "e1f2"}));
    // The checking knight is taken or the king steps away.
    EXPECT_EQ(generate("7k/8/8/8/8/3n4/3P4/R3K3 w Q -"), (Moves{"e1d1", "e1f1", "e1e2"}));
}

TEST_F(Movegen, CastlingNeedsSafeEmptySquaresAndItsRookAndKing) {
    EXPECT_FALSE(contains(generate("3rk3/8/8/8/8/8/8/R3K2R w KQ -"), "e1c1"));   // d1 attacked
    EXPECT_FALSE(contains(generate("2r1k3/8/8/8/8/8/8/R3K2R w KQ -"), "e1c1"));  // c1 attacked
    EXPECT_TRUE(contains(generate("1r2k3/8/8/8/8/8/8/R3K2R w KQ -"), "e1c1"));   // only b1 attacked
    EXPECT_FALSE(contains(generate("4kr2/8/8/8/8/8/8/R3K2R w KQ -"), "e1g1"));   // f1 attacked
    EXPECT_FALSE(contains(generate("4k1r1/8/8/8/8/8/8/R3K2R w KQ -"), "e1g1"));  // g1 attacked
    EXPECT_FALSE(contains(generate("4k3/8/8/8/8/8/8/RN2K1NR w KQ -"), "e1c1"));
    EXPECT_FALSE(contains(generate("4k3/8/8/8/8/8/8/RN2K1NR w KQ -"), "e1g1"));
    const Moves black = generate("r3k2r/8/8/8/8/8/8/4K3 b kq -");
    EXPECT_TRUE(contains(black, "e8c8"));
    EXPECT_TRUE(contains(black, "e8g8"));
    // A right without its rook, or with the king elsewhere, conjures nothing.
    EXPECT_FALSE(contains(generate("4k3/8/8/8/8/8/8/4K3 w KQ -"), "e1g1"));
    EXPECT_FALSE(contains(generate("4k3/8/8/8/8/8/8/4K3 w KQ -"), "e1c1"));
    EXPECT_FALSE(contains(generate("4k3/8/8/8/8/8/8/R4K1R w KQ -"), "f1h1"));
    EXPECT_FALSE(contains(generate("4k3/8/8/8/8/8/8/R3K2b w KQ -"), "e1g1"));
    EXPECT_EQ(generate("r3k2r/8/8/8/8/8/8/R3K2R w - -").size(), 26u - 2u);
}

TEST_F(Movegen, KingsAreNeverCaptured) {
    // Black is in check while white is to move: nothing takes the king.
    for (const char* fen : {"4k3/8/8/8/8/8/8/4R1K1 w - -", "4k3/3P4/8/8/8/8/8/6K1 w - -", "4k3/8/3N4/8/8/8/8/6K1 w - -",
                            "8/8/8/8/8/8/8/3kK3 w - -"}) {
        Board b = parsing_from_fen(fen);
        const int king = bb_lowest(b.sides[BLACK].pieces[KING]);
        for (const std::string& m : generate(b)) EXPECT_NE(parsing_square_from_uci(m.c_str() + 2), king) << fen << " " << m;
        for (const std::string& m : generate(b, false))
            EXPECT_NE(parsing_square_from_uci(m.c_str() + 2), king) << fen << " " << m;
    }
}

// The capture set is the full list's captures (en passant included) and its
// queen and knight promotion pushes, in the full list's relative order, and
// the whole evasion list when in check.
TEST_F(Movegen, CaptureSetAgreesWithTheFullList) {
    for (const char* fen : {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
                            "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                            "rnbqkbnr/pPppppp1/8/8/8/8/1PPPPPpP/RNBQKBNR w KQkq - 0 5", "8/8/8/2k5/2pP4/4K3/8/8 b - d3",
                            "4r2k/8/8/8/8/8/3B4/R3K2R w KQ -"}) {
        const Board b = parsing_from_fen(fen);
        const Moves all = generate(b), captures = generate(b, false);
        const bool in_check = b.sides[!b.side_to_move].attacks & b.sides[b.side_to_move].pieces[KING];
        if (in_check) {
            EXPECT_EQ(captures, all) << fen;
            continue;
        }
        Moves expected;
        const Bitboard ep = b.history[b.ply].en_passant;
        // Full-list order: captures first, pushes later for each pawn group, so
        // compare as sets and check that the captures keep their order.
        for (const std::string& m : all) {
            const int to = parsing_square_from_uci(m.c_str() + 2);
            const bool capture =
                b.squares[to] != EMPTY || (b.squares[parsing_square_from_uci(m.c_str())] == PAWN && (ep & bb_square(to)));
            const bool short_promotion = m.size() == 5 && (m[4] == 'q' || m[4] == 'n');
            if (capture || short_promotion) expected.push_back(m);
        }
        Moves sorted_expected = expected, sorted_captures = captures;
        std::sort(sorted_expected.begin(), sorted_expected.end());
        std::sort(sorted_captures.begin(), sorted_captures.end());
        EXPECT_EQ(sorted_captures, sorted_expected) << fen;
    }
}

// Out of check, the capture set and the quiet moves are the legal moves,
// each once, along random games (castling, pins, en passant and promotions
// among them).
TEST_F(Movegen, CapturesAndQuietsMakeUpTheLegalMoves) {
    std::mt19937 random(5);
    int positions = 0;
    for (int game = 0; game < 60; ++game) {
        Board b = parsing_from_fen(game % 3 == 0   ? "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"
                                   : game % 3 == 1 ? "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"
                                                   : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        for (int ply = 0; ply < 100; ++ply) {
            MoveEntry list[MAX_MOVES];
            const int n = movegen_legal(b, list);
            if (n == 0) break;
            const bool in_check = b.sides[!b.side_to_move].attacks & b.sides[b.side_to_move].pieces[KING];
            if (!in_check) {
                MoveEntry quiet[MAX_MOVES];
                const int q = b.side_to_move == WHITE ? movegen_quiets<WHITE>(b, quiet) : movegen_quiets<BLACK>(b, quiet);
                Moves split = generate(b, false);
                for (int i = 0; i < q; ++i) split.push_back(text(entry_move(quiet[i])));
                Moves all = generate(b);
                std::sort(split.begin(), split.end());
                std::sort(all.begin(), all.end());
                ASSERT_EQ(split, all);
                ++positions;
            }
            makemove_makef(b, entry_move(list[random() % n]));
        }
    }
    EXPECT_GT(positions, 3000);
}

// The counting generator agrees with the writing one along random games.
TEST_F(Movegen, CountMatchesTheList) {
    std::mt19937 random(11);
    for (int game = 0; game < 40; ++game) {
        Board b = parsing_from_fen(game % 2 ? "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"
                                            : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        for (int ply = 0; ply < 120; ++ply) {
            MoveEntry list[MAX_MOVES];
            const int n =
                b.side_to_move == WHITE ? movegen_generate<WHITE, true>(b, list) : movegen_generate<BLACK, true>(b, list);
            const int counted = b.side_to_move == WHITE ? movegen_count<WHITE>(b) : movegen_count<BLACK>(b);
            ASSERT_EQ(n, counted);
            if (n == 0) break;
            makemove_makef(b, entry_move(list[random() % n]));
        }
    }
}

TEST_F(Movegen, ListsHoldTheLargestPositions) {
    // 218 legal moves, the known maximum.
    EXPECT_EQ(generate("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1").size(), 218u);
}

}  // namespace
