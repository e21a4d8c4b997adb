// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960 in the rules core: the three castling-field forms, castling from
// any start (king and rook paths, attacked squares, the rook hidden behind
// the castling rook), king-takes-rook move text, make and take-back, and
// random games from numbered start positions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/perft.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/types.h"
#include "support/chess960.h"

namespace {

// The FEN reader follows the mode of the UCI_Chess960 option.
struct Chess960 : ::testing::Test {
    static void SetUpTestSuite() { oracle_build_tables(); }
    void SetUp() override { is_chess960_enabled = true; }
    void TearDown() override { is_chess960_enabled = false; }
};

using Moves = std::vector<std::string>;

std::string text(Move m) {
    char buffer[8];
    parsing_move_to_text(m, buffer);
    return buffer;
}

std::string to_fen(const Board& b) {
    char buffer[128];
    parsing_to_fen(b, buffer);
    return buffer;
}

int generate(const Board& b, MoveEntry* list) {
    return b.side_to_move == WHITE ? movegen_generate<WHITE, true>(b, list) : movegen_generate<BLACK, true>(b, list);
}

Moves moves_of(const Board& b) {
    MoveEntry list[MAX_MOVES];
    const int n = generate(b, list);
    Moves out;
    for (int i = 0; i < n; ++i) out.push_back(text(entry_move(list[i])));
    return out;
}

// The generated move with this text (castling is written king takes rook).
Move find_move(const Board& b, const std::string& wanted) {
    MoveEntry list[MAX_MOVES];
    const int n = generate(b, list);
    for (int i = 0; i < n; ++i)
        if (text(entry_move(list[i])) == wanted) return entry_move(list[i]);
    return NO_MOVE;
}

bool has(const Board& b, const std::string& move) { return find_move(b, move) != NO_MOVE; }

void make(Board& b, Move m) {
    if (b.side_to_move == WHITE) makemove_make<WHITE>(b, m);
    else
        makemove_make<BLACK>(b, m);
}
void takeback(Board& b, Move m) {
    if (b.side_to_move == WHITE) makemove_takeback<WHITE>(b, m);
    else
        makemove_takeback<BLACK>(b, m);
}

void expect_same_position(const Board& a, const Board& b, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(std::memcmp(a.squares, b.squares, sizeof a.squares), 0);
    EXPECT_EQ(a.side_to_move, b.side_to_move);
    for (int c = 0; c < 2; ++c) {
        const Side &x = a.sides[c], &y = b.sides[c];
        for (int p = 0; p < 6; ++p) ASSERT_EQ(x.pieces[p], y.pieces[p]) << c << " " << p;
        EXPECT_EQ(x.occupied, y.occupied);
        EXPECT_EQ(x.attacks, y.attacks);
        EXPECT_EQ(x.material, y.material);
        EXPECT_EQ(x.phase, y.phase);
        EXPECT_EQ(x.psqt_mg, y.psqt_mg);
        EXPECT_EQ(x.psqt_eg, y.psqt_eg);
    }
    EXPECT_EQ(a.history[a.ply].hash, b.history[b.ply].hash);
    EXPECT_EQ(a.history[a.ply].castling, b.history[b.ply].castling);
    EXPECT_EQ(a.history[a.ply].en_passant, b.history[b.ply].en_passant);
}

// Plays the castling move given as text and checks the position it leads
// to (written FEN, and the key and sums of that FEN read afresh), then that
// taking it back restores the position.
void expect_castling(const char* fen, const char* move, const char* after) {
    SCOPED_TRACE(std::string(fen) + " " + move);
    Board b = parsing_from_fen(fen);
    const Board before = b;
    const Move m = find_move(b, move);
    ASSERT_NE(m, NO_MOVE) << "not generated";
    make(b, m);
    EXPECT_EQ(to_fen(b), after);
    expect_same_position(b, parsing_from_fen(after), "after the castling");
    takeback(b, m);
    makemove_genmaps(b);
    expect_same_position(b, before, "taken back");
    EXPECT_EQ(b.halfmove_clock, before.halfmove_clock);
}

void expect_refused(const char* fen, const std::string& message) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            parsing_from_fen(fen);
        },
        ::testing::ExitedWithCode(1), message)
        << fen;
}

TEST_F(Chess960, CastlingFieldsInAllThreeFormsAreWrittenAsShredderLetters) {
    struct Case {
        const char* fen;
        Bitboard rights;
        const char* written;
    } cases[] = {
        // KQkq means the outermost rook on that side of the king.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0x8100000000000081ull, "HAha"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 0x8100000000000081ull, "HAha"},
        {"1r2k1r1/8/8/8/8/8/8/RR2K2R w KQk - 0 1", bb_square(0) | bb_square(7) | bb_square(62), "HAg"},
        // X-FEN: a file letter where the inner rook is meant.
        {"1r2k1r1/8/8/8/8/8/8/RR2K2R w KBk - 0 1", bb_square(1) | bb_square(7) | bb_square(62), "HBg"},
        {"1r2k1r1/8/8/8/8/8/8/RR2K2R w HBg - 0 1", bb_square(1) | bb_square(7) | bb_square(62), "HBg"},
        {"rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB b Cc - 0 1", bb_square(2) | bb_square(58), "Cc"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, "-"},
    };
    for (const Case& c : cases) {
        const Board b = parsing_from_fen(c.fen);
        EXPECT_TRUE(b.chess960);
        EXPECT_EQ(b.history[0].castling, c.rights) << c.fen;
        const std::string fen = to_fen(b);
        EXPECT_EQ(chess960::fields(fen)[2], c.written) << c.fen;
        EXPECT_EQ(parsing_from_fen(fen.c_str()).history[0].hash, b.history[0].hash) << c.fen;
    }
}

TEST_F(Chess960, KeysOfTheRookSquares) {
    // The standard arrangement has the standard key; inner rook squares have keys of their own.
    EXPECT_EQ(parsing_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1").history[0].hash,
              15793853166376870906ull);
    std::vector<std::uint64_t> keys;
    for (const char* field : {"-", "A", "B", "C", "D", "F", "G", "H", "a", "b", "c", "d", "f", "g", "h"}) {
        const std::string fen = std::string("rrrrkrrr/8/8/8/8/8/8/RRRRKRRR w ") + field + " - 0 1";
        keys.push_back(parsing_from_fen(fen.c_str()).history[0].hash);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST_F(Chess960, CastlingLettersWithoutTheirKingAndRookAreRefused) {
    expect_refused("4k3/8/8/8/8/8/8/4K3 w B - 0 1", "^FEN castling field B: no king and rook for 'B'\n$");
    expect_refused("4k3/8/8/8/8/8/8/R3K3 w K - 0 1", "^FEN castling field K: no king and rook for 'K'\n$");
    expect_refused("r3k3/8/8/8/8/8/4K3/R7 w Qq - 0 1", "^FEN castling field Qq: no king and rook for 'Q'\n$");
    expect_refused("4k3/8/8/8/8/8/8/R3K3 w E - 0 1", "^FEN castling field E: no king and rook for 'E'\n$");
    expect_refused("4k3/8/8/8/8/8/8/RR2K3 w AB - 0 1", "^FEN castling field AB: two rooks on one side of the king\n$");
    expect_refused("4k3/8/8/8/8/8/8/4K3 w KX - 0 1", "^FEN unknown symbol\\(s\\): KX\n$");
}

TEST_F(Chess960, CastlingIsKingTakesRookInTheUsualPlaceOfTheList) {
    // Rook moves first, then castling queen side before king side, then the king's own steps.
    const Moves expected = {"b1a1", "b1c1", "b1d1", "b1b2", "b1b3", "b1b4", "b1b5", "b1b6", "b1b7",
                            "b1b8", "g1f1", "g1h1", "g1g2", "g1g3", "g1g4", "g1g5", "g1g6", "g1g7",
                            "g1g8", "e1b1", "e1g1", "e1d1", "e1f1", "e1d2", "e1e2", "e1f2"};
    const Board b = parsing_from_fen("4k3/8/8/8/8/8/8/1R2K1R1 w GB - 0 1");
    EXPECT_EQ(moves_of(b), expected);
    EXPECT_EQ(perft(b, 1, false), static_cast<std::int64_t>(expected.size()));
    // The capture set has no castling.
    MoveEntry list[MAX_MOVES];
    EXPECT_EQ((movegen_generate<WHITE, false>(b, list)), 0);
}

TEST_F(Chess960, CastlingEdgeCases) {
    // Adjacent king and rook: the king steps over to c1, the rook to d1.
    expect_castling("4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "4k3/8/8/8/8/8/8/2KR4 b - - 1");
    // The king does not move; only the rook does.
    expect_castling("4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", "4k3/8/8/8/8/8/8/5RK1 b - - 1");
    // The rook lands where the king stood.
    expect_castling("4k3/8/8/8/8/8/8/R2K4 w A - 0 1", "d1a1", "4k3/8/8/8/8/8/8/2KR4 b - - 1");
    // The king lands where the rook stood, for black.
    expect_castling("4k1r1/8/8/8/8/8/8/4K3 b g - 0 1", "e8g8", "5rk1/8/8/8/8/8/8/4K3 w - - 1");
    // The rook does not move; the king passes it.
    expect_castling("1k6/8/8/8/8/8/8/4KR2 w F - 0 1", "e1f1", "1k6/8/8/8/8/8/8/5RK1 b - - 1");

    // A square the king crosses is attacked (d1 by the rook on d2): no castling;
    // one that only the rook crosses may be attacked.
    EXPECT_FALSE(has(parsing_from_fen("4k3/8/8/8/8/8/3r4/1K5R w H - 0 1"), "b1h1"));
    EXPECT_TRUE(has(parsing_from_fen("4k3/8/8/8/8/8/8/1K5R w H - 0 1"), "b1h1"));
    EXPECT_TRUE(has(parsing_from_fen("4k3/8/8/8/8/8/1r6/R4K2 w A - 0 1"), "f1a1"));
    // The king's landing square is attacked.
    EXPECT_FALSE(has(parsing_from_fen("4k3/8/8/8/8/8/6r1/1K5R w H - 0 1"), "b1h1"));
    // A blocked rook path (the knight on b1), though the king's path is free.
    EXPECT_FALSE(has(parsing_from_fen("4k3/8/8/8/8/8/8/RN3K2 w A - 0 1"), "f1a1"));
    EXPECT_TRUE(has(parsing_from_fen("4k3/8/8/8/8/8/8/R4K2 w A - 0 1"), "f1a1"));
    // A blocked king path.
    EXPECT_FALSE(has(parsing_from_fen("4k3/8/8/8/8/8/8/R2N1K2 w A - 0 1"), "f1a1"));
    // The castling rook hides a rook of theirs from the king's landing square.
    EXPECT_FALSE(has(parsing_from_fen("4k3/8/8/8/8/8/8/qRK5 w B - 0 1"), "c1b1"));
    EXPECT_FALSE(has(parsing_from_fen("4k3/8/8/8/8/8/8/rR1K4 w B - 0 1"), "d1b1"));
    // No castling out of check.
    EXPECT_FALSE(has(parsing_from_fen("4k3/8/8/8/8/8/6r1/6KR w H - 0 1"), "g1h1"));
}

TEST_F(Chess960, MovesBeyondCastlingEndTheRights) {
    Board b = parsing_from_fen("1r2k1r1/8/8/8/8/8/8/RR2K2R w HBg - 0 1");
    makemove_makef(b, find_move(b, "b1b8"));  // the rook with a right leaves; b8 had none
    EXPECT_EQ(chess960::fields(to_fen(b))[2], "Hg");
    makemove_makef(b, find_move(b, "e8e7"));  // a king move ends both of its side's rights
    EXPECT_EQ(chess960::fields(to_fen(b))[2], "H");
    makemove_makef(b, find_move(b, "h1h7"));
    EXPECT_EQ(chess960::fields(to_fen(b))[2], "-");
    expect_same_position(b, parsing_from_fen(to_fen(b).c_str()), to_fen(b));
    // A capture on a rook square ends that right.
    Board c = parsing_from_fen("1r2k1r1/8/8/8/8/8/8/RR2K2R b HBg - 0 1");
    makemove_makef(c, find_move(c, "b8b1"));
    EXPECT_EQ(chess960::fields(to_fen(c))[2], "Hg");
}

TEST_F(Chess960, MoveTextAndTheCheckedPaths) {
    Board b = parsing_from_fen("4k3/8/8/8/8/8/8/R3K2R w HA - 0 1");
    // Read as text, a king taking its own rook is castling in this mode.
    const Move read = parsing_move_in_position(b, parsing_move_from_uci("e1h1"));
    EXPECT_EQ(read, find_move(b, "e1h1"));
    EXPECT_TRUE(parsing_is_valid_move(b, read));
    EXPECT_FALSE(parsing_is_valid_move(b, parsing_move_in_position(b, parsing_move_from_uci("e1g1"))));
    EXPECT_TRUE(makemove_is_sound(b, read));
    EXPECT_EQ(parsing_move_in_position(b, parsing_move_from_uci("a1a5")), parsing_move_from_uci("a1a5"));
    makemove_makef(b, read);
    EXPECT_EQ(to_fen(b), "4k3/8/8/8/8/8/8/R4RK1 b - - 1");
    // A castling move is sound only with its rook, the squares it lands on free.
    Board blocked = parsing_from_fen("4k3/8/8/8/8/8/8/R3KN1R w HA - 0 1");
    EXPECT_FALSE(makemove_is_sound(blocked, parsing_move_in_position(blocked, parsing_move_from_uci("e1h1"))));
    EXPECT_TRUE(makemove_is_sound(blocked, parsing_move_in_position(blocked, parsing_move_from_uci("e1a1"))));
}

TEST_F(Chess960, StandardModeIsUnchanged) {
    is_chess960_enabled = false;
    const Board b = parsing_from_fen("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    EXPECT_FALSE(b.chess960);
    EXPECT_TRUE(has(b, "e1g1"));
    EXPECT_TRUE(has(b, "e1c1"));
    EXPECT_FALSE(has(b, "e1h1"));
    EXPECT_EQ(parsing_move_in_position(b, parsing_move_from_uci("e1h1")), parsing_move_from_uci("e1h1"));
    EXPECT_EQ(to_fen(b), "4k3/8/8/8/8/8/8/R3K2R w KQ - 0");
    // Shredder letters of the corner files keep their standard meaning.
    const Board shredder = parsing_from_fen("r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1");
    EXPECT_EQ(shredder.history[0].castling, 0x8100000000000081ull);
    EXPECT_EQ(to_fen(shredder), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0");
    expect_refused("1r2k3/8/8/8/8/8/8/1R2K3 w B - 0 1", "^FEN unknown symbol\\(s\\): B\n$");
}

// Random games from numbered start positions: every move made and taken back
// restores the position, and each position equals its FEN read afresh.
TEST_F(Chess960, RandomGamesFromStartPositionsAgreeWithFreshComputation) {
    std::mt19937 random(960);
    int castlings = 0;
    for (int n = 0; n < 960; n += 37) {
        Board b = parsing_from_fen(chess960::start_fen(n).c_str());
        for (int ply = 0; ply < 120; ++ply) {
            MoveEntry list[MAX_MOVES];
            const int count = generate(b, list);
            if (count == 0) break;
            Move castling = NO_MOVE;
            for (int i = 0; i < count; ++i) {
                const Move m = entry_move(list[i]);
                if (m & MOVE_CASTLING) castling = m;
                Board before = b;
                make(b, m);
                takeback(b, m);
                makemove_genmaps(b);
                expect_same_position(b, before, "take back " + text(m) + " in " + to_fen(before));
                b = before;
            }
            // Castle whenever it is there, so that games go on from castled positions.
            const Move chosen = castling != NO_MOVE ? castling : entry_move(list[random() % count]);
            castlings += castling != NO_MOVE;
            make(b, chosen);
            const Board fresh = parsing_from_fen(to_fen(b).c_str());
            expect_same_position(b, fresh, to_fen(b));
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(castlings, 20);
}

}  // namespace
