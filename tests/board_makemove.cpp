// SPDX-License-Identifier: GPL-3.0-or-later
// Making and taking back moves: every field restored, incremental keys and
// sums equal to a fresh computation, and the special moves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/perft.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/types.h"

namespace {

struct Makemove : ::testing::Test {
    static void SetUpTestSuite() { oracle_build_tables(); }
};

int sq(const char* text) { return parsing_square_from_uci(text); }
Move mv(const char* text) { return parsing_move_from_uci(text); }
const PlyState& state(const Board& b) { return b.history[b.ply]; }

std::string to_fen(const Board& b) {
    char buffer[128];
    parsing_to_fen(b, buffer);
    return buffer;
}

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

// Pieces, sums, attack maps, key, rights and en passant square agree.
void expect_same_position(const Board& a, const Board& b, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(std::memcmp(a.squares, b.squares, sizeof a.squares), 0);
    EXPECT_EQ(a.side_to_move, b.side_to_move);
    for (int c = 0; c < 2; ++c) {
        const Side &x = a.sides[c], &y = b.sides[c];
        for (int p = 0; p < 6; ++p) ASSERT_EQ(x.pieces[p], y.pieces[p]) << c << " " << p;
        EXPECT_EQ(x.occupied, y.occupied);
        EXPECT_EQ(x.attacks, y.attacks);
        ASSERT_EQ(x.attack_count, y.attack_count);
        for (int i = 0; i < x.attack_count; ++i) {
            EXPECT_EQ(x.attack_list[i].targets, y.attack_list[i].targets);
        }
        EXPECT_EQ(x.material, y.material);
        EXPECT_EQ(x.phase, y.phase);
        EXPECT_EQ(x.psqt_mg, y.psqt_mg);
        EXPECT_EQ(x.psqt_eg, y.psqt_eg);
    }
    EXPECT_EQ(state(a).hash, state(b).hash);
    EXPECT_EQ(state(a).castling, state(b).castling);
    EXPECT_EQ(state(a).en_passant, state(b).en_passant);
}

// Castling rights, en passant square and half-move clock as the rules give
// them from the moves played, kept beside the board without asking it.
struct RulesTrack {
    Bitboard castling = 0;
    Bitboard en_passant = 0;
    int halfmove = 0;

    // From the FEN text: the castling letters and the half-move field (the
    // starts carry no en passant square).
    explicit RulesTrack(const char* fen) {
        std::istringstream fields(fen);
        std::string placement, side, rights, en_passant_field;
        fields >> placement >> side >> rights >> en_passant_field >> halfmove;
        EXPECT_EQ(en_passant_field, "-") << fen;
        for (char letter : rights) {
            if (letter == 'K') castling |= bb_square(sq("h1"));
            if (letter == 'Q') castling |= bb_square(sq("a1"));
            if (letter == 'k') castling |= bb_square(sq("h8"));
            if (letter == 'q') castling |= bb_square(sq("a8"));
        }
    }

    // A right ends when its rook corner is left or captured on, or its king moves;
    // a double step leaves its skipped square only when an enemy pawn beside
    // the landing square attacks it; pawn moves and captures reset the clock.
    void play(const Board& before, Move m) {
        const int from = move_from(m), to = move_to(m);
        const color us = before.side_to_move, them = opponent(us);
        const piecetype mover = before.squares[from];
        castling &= ~(bb_square(from) | bb_square(to));
        if (mover == KING)
            castling &= us == WHITE ? ~(bb_square(sq("a1")) | bb_square(sq("h1"))) : ~(bb_square(sq("a8")) | bb_square(sq("h8")));
        halfmove = mover == PAWN || before.squares[to] != EMPTY ? 0 : halfmove + 1;
        en_passant = 0;
        if (mover == PAWN && (to - from == 16 || from - to == 16)) {
            Bitboard beside = 0;
            if (to % 8 > 0) beside |= bb_square(to - 1);
            if (to % 8 < 7) beside |= bb_square(to + 1);
            if (beside & before.sides[them].pieces[PAWN]) en_passant = bb_square((from + to) / 2);
        }
    }
};

// Along random games: every move made and taken back restores the position,
// the position after each move equals the same position read from FEN, and
// its castling rights, en passant square and half-move clock are those the
// moves played give.
TEST_F(Makemove, RandomGamesAgreeWithFreshComputation) {
    const char* starts[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
                            "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", "rnbqkbnr/pPppppp1/8/8/8/8/1PPPPPpP/RNBQKBNR w KQkq - 0 5"};
    std::mt19937 random(5);
    for (int game = 0; game < 25; ++game) {
        Board b = parsing_from_fen(starts[game % 5]);
        RulesTrack rules(starts[game % 5]);
        for (int ply = 0; ply < 150; ++ply) {
            MoveEntry list[MAX_MOVES];
            const int n =
                b.side_to_move == WHITE ? movegen_generate<WHITE, true>(b, list) : movegen_generate<BLACK, true>(b, list);
            if (n == 0) break;
            for (int i = 0; i < n; ++i) {
                const Move m = entry_move(list[i]);
                Board before = b;
                make(b, m);
                takeback(b, m);
                const bool resets = before.squares[move_from(m)] == PAWN || before.squares[move_to(m)] != EMPTY;
                EXPECT_EQ(b.halfmove_clock, resets ? 0 : before.halfmove_clock);
                EXPECT_EQ(b.ply, before.ply);
                makemove_genmaps(b);
                expect_same_position(b, before, "take back " + std::to_string(m) + " in " + to_fen(before));
                b = before;
            }
            const Move played = entry_move(list[random() % n]);
            rules.play(b, played);
            make(b, played);
            const Board fresh = parsing_from_fen(to_fen(b).c_str());
            expect_same_position(b, fresh, to_fen(b));
            EXPECT_EQ(state(b).castling, rules.castling) << to_fen(b);
            EXPECT_EQ(state(b).en_passant, rules.en_passant) << to_fen(b);
            EXPECT_EQ(b.halfmove_clock, rules.halfmove) << to_fen(b);
            EXPECT_EQ(b.halfmove_clock, fresh.halfmove_clock);
            if (HasFailure()) return;
        }
    }
}

// Positions the reader accepts although no game reaches them: the side not
// to move in check, kings side by side, pawns on the back ranks, rights
// without their rook. Nothing may break along random games from them, and
// their depth-3 counts are Debian stockfish's "go perft 3" (given the FEN
// without the rights whose king or rook is missing, which it cannot read;
// such rights allow no castling).
TEST_F(Makemove, UnreachablePositionsStayConsistent) {
    const struct {
        const char* fen;
        std::int64_t perft3;
    } starts[] = {{"4k3/8/8/8/8/8/8/4R1K1 w KQkq -", 1149},
                  {"P3k3/8/8/8/8/8/8/p3K3 w - -", 170},
                  {"8/8/8/8/8/8/8/3kK3 w - -", 34},
                  {"4k3/8/8/8/8/8/8/4K3 b KQkq -", 170},
                  {"RNBQKBNR/PPPPPPPP/8/8/8/8/pppppppp/rnbqkbnr w KQkq -", 176},
                  {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", 13744},
                  {"4k3/4Q3/8/8/8/8/8/4K3 w - -", 1372}};
    std::mt19937 random(9);
    for (const auto& [start, perft3] : starts) {
        Board counted = parsing_from_fen(start);
        EXPECT_EQ(perft(counted, 3, false), perft3) << start;
        for (int game = 0; game < 6; ++game) {
            Board b = parsing_from_fen(start);
            for (int ply = 0; ply < 80; ++ply) {
                MoveEntry list[MAX_MOVES];
                const int n =
                    b.side_to_move == WHITE ? movegen_generate<WHITE, true>(b, list) : movegen_generate<BLACK, true>(b, list);
                if (n == 0) break;
                for (int i = 0; i < n; ++i) {
                    ASSERT_NE(b.squares[move_to(entry_move(list[i]))], KING) << start;
                    ASSERT_TRUE(makemove_is_sound(b, entry_move(list[i]))) << start;
                }
                make(b, entry_move(list[random() % n]));
                const Board fresh = parsing_from_fen(to_fen(b).c_str());
                expect_same_position(b, fresh, to_fen(b));
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(Makemove, CaptureOnACornerEndsThatRight) {
    Board b = parsing_from_fen("r3k3/8/8/8/8/8/6B1/4K3 w q -");
    const std::uint64_t before = state(b).hash;
    make(b, mv("g2a8"));
    EXPECT_EQ(state(b).castling, 0u);
    EXPECT_EQ(state(b).hash, before ^ hashes[817] ^ hashes[824] ^ hashes[hash_piece_index(WHITE, BISHOP, sq("g2"))] ^
                                 hashes[hash_piece_index(WHITE, BISHOP, sq("a8"))] ^
                                 hashes[hash_piece_index(BLACK, ROOK, sq("a8"))]);
    EXPECT_EQ(b.sides[BLACK].material, 0);
    EXPECT_EQ(b.sides[BLACK].phase, 0);
    EXPECT_EQ(b.halfmove_clock, 0);
}

TEST_F(Makemove, RookLeavingItsCornerEndsTheRightForGood) {
    Board b = parsing_from_fen("4k3/8/8/8/8/8/8/R3K2R w KQ - 5");
    make(b, mv("h1h2"));
    make(b, mv("e8d8"));
    make(b, mv("h2h1"));
    EXPECT_EQ(state(b).castling, bb_square(0));
    EXPECT_EQ(b.halfmove_clock, 8);
    takeback(b, mv("h2h1"));
    EXPECT_EQ(b.halfmove_clock, 7);  // a quiet move taken back counts down
}

TEST_F(Makemove, EnPassantSquareOnlyWhenItCanBeTaken) {
    Board b = parsing_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    make(b, mv("e2e4"));
    EXPECT_EQ(state(b).en_passant, 0u);
    EXPECT_EQ(state(b).hash, parsing_from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1").history[0].hash);
    make(b, mv("d7d5"));
    make(b, mv("e4e5"));
    make(b, mv("f7f5"));
    EXPECT_EQ(state(b).en_passant, bb_square(sq("f6")));
    MoveEntry list[MAX_MOVES];
    const int n = movegen_generate<WHITE, true>(b, list);
    bool found = false;
    for (int i = 0; i < n; ++i) found |= entry_move(list[i]) == mv("e5f6");
    EXPECT_TRUE(found);

    Board before = b;
    make(b, mv("e5f6"));
    EXPECT_EQ(b.squares[sq("f5")], EMPTY);
    EXPECT_EQ(b.sides[BLACK].material, before.sides[BLACK].material - 100);
    EXPECT_EQ(b.sides[BLACK].phase, before.sides[BLACK].phase);
    EXPECT_EQ(b.sides[BLACK].pieces[PAWN] & bb_square(sq("f5")), 0u);
    takeback(b, mv("e5f6"));
    EXPECT_EQ(b.squares[sq("f5")], PAWN);
    EXPECT_EQ(b.sides[BLACK].pieces[PAWN], before.sides[BLACK].pieces[PAWN]);
    EXPECT_EQ(b.sides[BLACK].material, before.sides[BLACK].material);
    EXPECT_EQ(b.sides[BLACK].psqt_mg, before.sides[BLACK].psqt_mg);
}

TEST_F(Makemove, PromotionWithCapture) {
    Board b = parsing_from_fen("1r2k3/P7/8/8/8/8/8/4K3 w - -");
    Board before = b;
    make(b, mv("a7b8n"));
    EXPECT_EQ(b.squares[sq("b8")], KNIGHT);
    EXPECT_EQ(b.sides[WHITE].material, 315);
    EXPECT_EQ(b.sides[WHITE].phase, 1);
    EXPECT_EQ(b.sides[BLACK].material, 0);
    EXPECT_EQ(b.sides[BLACK].phase, 0);
    takeback(b, mv("a7b8n"));
    makemove_genmaps(b);
    expect_same_position(b, before, "promotion taken back");
}

TEST_F(Makemove, CastlingMovesTheRook) {
    Board b = parsing_from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3");
    Board before = b;
    make(b, MOVE_WHITE_KINGSIDE);
    EXPECT_EQ(b.squares[sq("f1")], ROOK);
    EXPECT_EQ(b.squares[sq("h1")], EMPTY);
    EXPECT_EQ(b.squares[sq("g1")], KING);
    EXPECT_EQ(state(b).castling, bb_square(56) | bb_square(63));
    // Rook h1 -> f1 is worth 16 in the midgame table on top of the king's own change.
    EXPECT_EQ(b.sides[WHITE].psqt_mg, before.sides[WHITE].psqt_mg + 20 - (-10) + 16);
    EXPECT_EQ(b.sides[WHITE].psqt_eg, before.sides[WHITE].psqt_eg + (-24) - (-8));
    EXPECT_EQ(state(b).hash, parsing_from_fen("r3k2r/8/8/8/8/8/8/R4RK1 b kq - 4").history[0].hash);
    make(b, MOVE_BLACK_QUEENSIDE);
    EXPECT_EQ(b.squares[sq("d8")], ROOK);
    EXPECT_EQ(b.squares[sq("c8")], KING);
    EXPECT_EQ(state(b).castling, 0u);
    EXPECT_EQ(state(b).hash, parsing_from_fen("2kr3r/8/8/8/8/8/8/R4RK1 w - - 5").history[0].hash);
    takeback(b, MOVE_BLACK_QUEENSIDE);
    takeback(b, MOVE_WHITE_KINGSIDE);
    makemove_genmaps(b);
    expect_same_position(b, before, "castling taken back");
    EXPECT_EQ(b.halfmove_clock, 3);
}

TEST_F(Makemove, CastlingCodeByAnotherPieceIsAnOrdinaryMove) {
    Board b = parsing_from_fen("k7/8/8/8/8/8/8/K3R2R w - -");
    make(b, MOVE_WHITE_KINGSIDE);
    EXPECT_EQ(b.squares[sq("g1")], ROOK);
    EXPECT_EQ(b.squares[sq("h1")], ROOK);
    EXPECT_EQ(b.squares[sq("f1")], EMPTY);
}

TEST_F(Makemove, TakingBackAPawnMoveOrCaptureLeavesTheClockAtZero) {
    Board b = parsing_from_fen("4k3/8/8/3p4/4P3/8/8/4K3 w - - 9");
    make(b, mv("e4d5"));
    EXPECT_EQ(b.halfmove_clock, 0);
    takeback(b, mv("e4d5"));
    EXPECT_EQ(b.halfmove_clock, 0);
}

TEST_F(Makemove, PlyRingWrapsAfter256Moves) {
    Board b = parsing_from_fen("n3k3/8/8/8/8/8/8/4K2N w - -");
    const std::uint64_t key = state(b).hash;
    const char* cycle[] = {"h1g3", "a8b6", "g3h1", "b6a8"};
    for (int i = 0; i < 256; ++i) makemove_makef(b, mv(cycle[i % 4]));
    EXPECT_EQ(b.ply, 0);
    EXPECT_EQ(state(b).hash, key);
    EXPECT_EQ(b.halfmove_clock, 256);
}

TEST_F(Makemove, CheckedEntryRefusesTheEmptyMove) {
    Board b = parsing_from_fen("4k3/8/8/8/8/8/8/4K3 w - -");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            makemove_makef(b, NO_MOVE);
        },
        ::testing::ExitedWithCode(1), "^invalid move$");
}

// What "do" may play without the legality check: anything that keeps the board consistent.
TEST_F(Makemove, SoundMoves) {
    Board b = parsing_from_fen("r3k2r/1P6/8/8/8/8/8/R3K1NR w KQkq -");
    EXPECT_TRUE(makemove_is_sound(b, mv("a1a8")));  // captures
    EXPECT_TRUE(makemove_is_sound(b, mv("g1a7")));  // not legal, but consistent
    EXPECT_TRUE(makemove_is_sound(b, mv("b7b8q")));
    EXPECT_TRUE(makemove_is_sound(b, mv("b7a8n")));
    EXPECT_TRUE(makemove_is_sound(b, MOVE_WHITE_QUEENSIDE));
    EXPECT_FALSE(makemove_is_sound(b, mv("a3a4")));  // empty origin
    EXPECT_FALSE(makemove_is_sound(b, mv("a8a7")));  // not the side to move
    EXPECT_FALSE(makemove_is_sound(b, mv("a1e1")));  // own piece on the target
    EXPECT_FALSE(makemove_is_sound(b, mv("a1a1")));
    EXPECT_FALSE(makemove_is_sound(b, mv("b7e8")));  // a king on the target
    EXPECT_FALSE(makemove_is_sound(b, make_move(sq("b7"), sq("b8"), 5)));
    EXPECT_FALSE(makemove_is_sound(b, make_move(sq("b7"), sq("b8"), 6)));
    EXPECT_FALSE(makemove_is_sound(b, mv("a1a2q")));          // only pawns promote
    EXPECT_FALSE(makemove_is_sound(b, MOVE_WHITE_KINGSIDE));  // own knight on g1
    Board no_rook = parsing_from_fen("4k3/8/8/8/8/8/8/4K3 w KQ -");
    EXPECT_FALSE(makemove_is_sound(no_rook, MOVE_WHITE_KINGSIDE));
    EXPECT_FALSE(makemove_is_sound(no_rook, MOVE_WHITE_QUEENSIDE));
    EXPECT_TRUE(makemove_is_sound(no_rook, mv("e1e2")));
    // A double step may not jump a piece: it would leave an en passant square under it.
    Board jump = parsing_from_fen("4k3/8/8/8/1p6/n7/P7/4K3 w - -");
    EXPECT_FALSE(makemove_is_sound(jump, mv("a2a4")));
    EXPECT_TRUE(makemove_is_sound(parsing_from_fen("4k3/8/8/8/1p6/8/P7/4K3 w - -"), mv("a2a4")));
    Board blocked = parsing_from_fen("4k3/8/8/8/8/8/8/R2bK2R w KQ -");
    EXPECT_FALSE(makemove_is_sound(blocked, MOVE_WHITE_QUEENSIDE));  // d1 taken
    EXPECT_TRUE(makemove_is_sound(blocked, MOVE_WHITE_KINGSIDE));
}

}  // namespace
