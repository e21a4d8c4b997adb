// SPDX-License-Identifier: GPL-3.0-or-later
// Perft against an independent reference: along random games from several
// positions, the per-move counts at depth 3 must equal those of Debian's
// stockfish ("go perft"); in Chess960 mode the same for numbered start
// positions and random games from them, with both castling-field forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/perft.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/types.h"
#include "support/chess960.h"
#include "support/engine_process.h"
#include "support/node_tools.h"

namespace {

std::string text(Move m) {
    char buffer[8];
    parsing_move_to_text(m, buffer);
    return buffer;
}

std::map<std::string, std::int64_t> our_divide(const Board& position, int depth) {
    Board b = position;
    MoveEntry list[MAX_MOVES];
    const int n = b.side_to_move == WHITE ? movegen_generate<WHITE, true>(b, list) : movegen_generate<BLACK, true>(b, list);
    std::map<std::string, std::int64_t> counts;
    for (int i = 0; i < n; ++i) {
        const Move m = entry_move(list[i]);
        Board child = b;
        makemove_makef(child, m);
        counts[text(m)] = perft(child, depth - 1, false);
    }
    return counts;
}

std::map<std::string, std::int64_t> reference_divide(engine_test::EngineProcess& reference, const std::string& fen, int depth) {
    reference.send_line("position fen " + fen);
    reference.send_line("go perft " + std::to_string(depth));
    std::map<std::string, std::int64_t> counts;
    for (const std::string& line : reference.read_until("Nodes searched")) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos && colon >= 4 && colon <= 5 && line.rfind("Nodes", 0) != 0)
            counts[line.substr(0, colon)] = std::stoll(line.substr(colon + 2));
    }
    return counts;
}

// Debian's stockfish after its handshake, or nothing when it is not installed.
std::unique_ptr<engine_test::EngineProcess> start_reference(bool chess960 = false) {
    const std::string stockfish = node_tools::find_stockfish();
    if (stockfish.empty()) return nullptr;
    oracle_build_tables();
    auto reference = std::make_unique<engine_test::EngineProcess>(std::vector<std::string>{}, stockfish);
    reference->send_line("uci");
    reference->read_until("uciok");
    if (chess960) reference->send_line("setoption name UCI_Chess960 value true");
    return reference;
}

TEST(PerftReference, RandomGamesAgreeWithStockfish) {
    REQUIRE_TOOLS(node_tools::missing_stockfish());
    auto started = start_reference();
    engine_test::EngineProcess& reference = *started;

    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "rnbqkbnr/pPppppp1/8/8/8/8/1PPPPPpP/RNBQKBNR w KQkq - 0 5",
        "8/p4p2/pk6/2p2PP1/2P3p1/2p5/3PK2P/8 w - - 0 1",
        "2r3k1/1q1nbppp/r3p3/3pP3/pPpP4/P1Q2N2/2RN1PPP/2R4K b - b3 0 23",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    };
    std::mt19937 random(2024);
    int compared = 0;
    for (const char* start : starts) {
        for (int game = 0; game < 12; ++game) {
            Board b = parsing_from_fen(start);
            for (int ply = 0; ply < 80; ++ply) {
                char fen[128];
                parsing_to_fen(b, fen);
                if (ply % 6 == game % 6) {
                    const int depth = ply % 12 < 6 ? 3 : 2;
                    const auto ours = our_divide(b, depth);
                    ASSERT_EQ(ours, reference_divide(reference, fen, depth)) << fen << " depth " << depth;
                    ++compared;
                }
                MoveEntry list[MAX_MOVES];
                const int n =
                    b.side_to_move == WHITE ? movegen_generate<WHITE, true>(b, list) : movegen_generate<BLACK, true>(b, list);
                if (n == 0) break;
                // Prefer captures and pawn moves now and then, so that games reach
                // promotions, en passant and endings.
                Move choice = entry_move(list[random() % n]);
                for (int tries = 0; tries < 3 && b.squares[move_to(choice)] == EMPTY && b.squares[move_from(choice)] != PAWN;
                     ++tries)
                    choice = entry_move(list[random() % n]);
                makemove_makef(b, choice);
            }
        }
    }
    reference.send_line("quit");
    EXPECT_GT(compared, 500);
}

// Random placements that a game could hold (kings apart, the side not to
// move not in check, no pawns on the first or last rank), with castling
// rights where king and rook stand at home and an en passant square where a
// double push could have just happened.
std::string random_position(std::mt19937& random) {
    for (;;) {
        char squares[64];
        std::fill(squares, squares + 64, '.');
        auto place = [&](char piece, bool pawn) {
            for (;;) {
                const int s = static_cast<int>(random() % 64);
                if (squares[s] != '.' || (pawn && (s < 8 || s >= 56))) continue;
                squares[s] = piece;
                return;
            }
        };
        if (random() % 2) {  // kings at home, rooks in some corners: castling rights
            squares[4] = 'K';
            squares[60] = 'k';
            for (int corner : {0, 7})
                if (random() % 3) squares[corner] = 'R';
            for (int corner : {56, 63})
                if (random() % 3) squares[corner] = 'r';
        } else {
            place('K', false);
            place('k', false);
        }
        const char* kinds = "QRBNP";
        for (char c : {'w', 'b'}) {
            const int men = static_cast<int>(random() % 9);  // within what the reader accepts
            for (int i = 0; i < men; ++i) {
                char piece = kinds[random() % 5];
                if (random() % 3 == 0) piece = 'P';
                place(c == 'w' ? piece : static_cast<char>(piece + 32), piece == 'P');
            }
        }
        {
            const int wk = static_cast<int>(std::find(squares, squares + 64, 'K') - squares);
            const int bk = static_cast<int>(std::find(squares, squares + 64, 'k') - squares);
            if (std::abs(wk % 8 - bk % 8) <= 1 && std::abs(wk / 8 - bk / 8) <= 1) continue;  // kings apart
        }
        {
            std::string fen;
            for (int rank = 7; rank >= 0; --rank) {
                int run = 0;
                for (int file = 0; file < 8; ++file) {
                    const char c = squares[8 * rank + file];
                    if (c == '.') {
                        ++run;
                        continue;
                    }
                    if (run) fen += static_cast<char>('0' + run);
                    run = 0;
                    fen += c;
                }
                if (run) fen += static_cast<char>('0' + run);
                if (rank) fen += '/';
            }
            const bool white = random() % 2;
            fen += white ? " w " : " b ";
            std::string castling;
            if (squares[4] == 'K' && squares[7] == 'R') castling += 'K';
            if (squares[4] == 'K' && squares[0] == 'R') castling += 'Q';
            if (squares[60] == 'k' && squares[63] == 'r') castling += 'k';
            if (squares[60] == 'k' && squares[56] == 'r') castling += 'q';
            fen += castling.empty() ? "-" : castling;
            // An en passant square behind a pawn of the side that just moved.
            std::string en_passant = "-";
            for (int file = 0; file < 8; ++file) {
                const int pawn = white ? 32 + file : 24 + file, passed = white ? 40 + file : 16 + file,
                          origin = white ? 48 + file : 8 + file;
                if (squares[pawn] == (white ? 'p' : 'P') && squares[passed] == '.' && squares[origin] == '.' && random() % 2) {
                    en_passant = std::string(1, static_cast<char>('a' + file)) + (white ? "6" : "3");
                    break;
                }
            }
            fen += " " + en_passant + " 0 1";
            Board b = parsing_from_fen(fen.c_str());
            const color mover = b.side_to_move, waiting = opponent(mover);
            if (b.sides[mover].attacks & b.sides[waiting].pieces[KING]) continue;  // the side not to move is in check
            return fen;
        }
    }
}

TEST(PerftReference, RandomPositionsAgreeWithStockfish) {
    REQUIRE_TOOLS(node_tools::missing_stockfish());
    auto started = start_reference();
    engine_test::EngineProcess& reference = *started;
    std::mt19937 random(77);
    for (int i = 0; i < 2000; ++i) {
        const std::string fen = random_position(random);
        const Board b = parsing_from_fen(fen.c_str());
        char written[128];
        parsing_to_fen(b, written);  // what we recorded, e.g. no en passant square without a capture
        ASSERT_EQ(our_divide(b, 3), reference_divide(reference, written, 3)) << fen;
    }
    reference.send_line("quit");
}

// The FEN reader follows the UCI_Chess960 option while this lives.
struct Chess960Mode {
    Chess960Mode() { is_chess960_enabled = true; }
    ~Chess960Mode() { is_chess960_enabled = false; }
};

// Start positions by number, each read in both castling-field forms (Shredder
// letters, and KQkq), to depth 4, a few to depth 5; then random games from
// them that castle whenever they can, compared at depth 3 in both forms.
TEST(PerftReference, Chess960StartsAndGamesAgreeWithStockfish) {
    REQUIRE_TOOLS(node_tools::missing_stockfish());
    auto started = start_reference(true);
    engine_test::EngineProcess& reference = *started;
    Chess960Mode mode;
    auto compare = [&](const std::string& shredder_fen, int depth) {
        for (const std::string& fen : {shredder_fen, chess960::with_kqkq_castling(shredder_fen)}) {
            const Board b = parsing_from_fen(fen.c_str());
            ASSERT_EQ(our_divide(b, depth), reference_divide(reference, fen, depth)) << fen << " depth " << depth;
        }
    };
    std::vector<int> numbers;
    for (int n = 0; n < 960; n += 29) numbers.push_back(n);
    for (int n : {518, 959, 1, 2, 3, 4, 5, 6, 7, 8, 9}) numbers.push_back(n);  // the standard one, king and rook side by side
    std::mt19937 random(960);
    int castlings = 0;
    for (int n : numbers) {
        const std::string start = chess960::start_fen(n);
        compare(start, n % 5 == 0 ? 5 : 4);
        if (HasFatalFailure()) return;
        for (int game = 0; game < 2; ++game) {
            Board b = parsing_from_fen(start.c_str());
            for (int ply = 0; ply < 60; ++ply) {
                if (ply % 5 == 4) {
                    char fen[128];
                    parsing_to_fen(b, fen);
                    compare(fen, 3);
                    if (HasFatalFailure()) return;
                }
                MoveEntry list[MAX_MOVES];
                const int count =
                    b.side_to_move == WHITE ? movegen_generate<WHITE, true>(b, list) : movegen_generate<BLACK, true>(b, list);
                if (count == 0) break;
                Move choice = entry_move(list[random() % count]);
                for (int i = 0; i < count; ++i)
                    if (entry_move(list[i]) & MOVE_CASTLING) choice = entry_move(list[i]);
                castlings += (choice & MOVE_CASTLING) != 0;
                makemove_makef(b, choice);
            }
        }
    }
    reference.send_line("quit");
    EXPECT_GT(castlings, 40);
}

}  // namespace
