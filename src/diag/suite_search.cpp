// SPDX-License-Identifier: GPL-3.0-or-later
// The search suite: positions with the move a search to a fixed depth must
// find, in four groups. Each row runs the reporting search directly on the
// command thread; the table and the killer moves carry over from row to row.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/clock.h"
#include "board/notation.h"
#include "board/output.h"
#include "board/types.h"
#include "diag/diag.h"
#include "search/search.h"

namespace {

// One test position. The tables below fill it by position, so the field order here must match
// theirs; test_search takes fen before depth, the other way round. The move is coordinate text
// with a lower-case promotion letter, as in "g2h1n", and castling is written as the king's
// two-square step, as in "e8c8".
struct SearchRow {
    const char* label;
    const char* move;
    std::uint8_t depth;
    // Many rows stop after the en passant field, and a few leave ranks shorter than eight files,
    // such as "2p", so the tables rely on parsing_from_fen accepting both.
    const char* fen;
};

// Because earlier rows leave their traces in the table, moving, adding or removing a row can
// change what the later ones find at the same depth.
const SearchRow GROUP_1[] = {
    {"QGA-1", "a4b5", 9, "rnbqkbnr/p3pppp/2p5/1p6/P1pP4/4P3/1P3PPP/RNBQKBNR w KQkq - 0 5"},
    {"QGA-2", "d1f3", 9, "rnbqkbnr/p3pppp/8/1p6/2pP4/4P3/1P3PPP/RNBQKBNR w KQkq - 0 6"},
    {"WAC.001", "g3g6", 9, "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1"},
    {"WAC.003", "e3g3", 9, "5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - - 0 1"},
    {"WAC.004", "h6h7", 9, "r1bq2rk/pp3pbp/2p1p1pQ/7P/3P4/2PB1N2/PP3PPR/2KR4 w - -"},
    {"UP-1", "g2h1n", 9, "3rQB1k/p5b1/2b4p/8/8/1P6/P4KpP/2R2B1R b - - 0 30"},
    {"UP-2", "b2b1n", 9, "8/8/8/8/8/2K5/1p4R1/2k5 b - - 3 77"},
    {"EP-1", "e4f3", 9, "r3k2r/pbppqpb1/1pn3p1/7p/1N2pPn1/1PP4N/PB1P2PP/2QRKR2 b kq f3 0 1"},
    {"EP-2", "e5f6", 9, "r2q1r2/pbpn2p1/1pn1p1k1/4PpN1/3P4/2PQ4/P4PPP/R1B1R1K1 w - f6 0 15"},
    {"CAST-1", "e8c8", 9, "r3k1K1/2pq4/3p4/p2Pp1b1/1pP1Pp2/1B3PP1/PP1N4/RNBQ1R2 b q - 0 8"},
    {"CAST-2", "e1c1", 9, "r7/p4ppp/B2kpn2/8/8/2P2P2/Pr3P1P/R3K2R w KQ - 0 18"},
    {"DEF-2", "c6f3", 9, "2q2rk1/2p3pp/N1b5/p7/1r3nP1/1PQR1P2/1BP5/3K2R1 b - -"},
    {"STALE-1", "e2b2", 10, "7k/R7/R3p1Q1/4p3/p3B3/P7/KP2r2q/2B5 b - - 0 1"},
    {"MATE#5", "d1e1", 10, "4r3/2R2P1p/1p4pk/p7/5P2/8/1Q3KPP/3q4 b - - 1 35"},
    {"PAWNS-1", "a1b1", 27, "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - -"},
    {"PAWNS-2", "e5f5", 27, "8/8/2p/k1p1K/p1P/P/8/8 w - -"},
    {"STUDY-1", "h8g7", 17, "7K/8/k1P5/7p/8/8/8/8 w - - 0 1"},
    {"HAKMEM70", "g7g8n", 9, "5B2/6P1/1p6/8/1N6/kP6/2K5/8 w - -"},
    {"STUDY-2", "c6c7", 11, "8/8/1KP5/3r4/8/8/8/k7 w - - 0 1"},
    {"MID.01", "d6d1", 9, "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - -"},
    {"MID.12", "d7f5", 9, "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - -"},
    {"MID.14", "d1d2", 9, "rnb2r1k/pp2p2p/2pp2p1/q2P1p2/8/1Pb2NP1/PB2PPBP/R2Q1RK1 w - -"},
    {"MID.15", "g4g7", 9, "2r3k1/1p2q1pp/2b1pr2/p1pp4/6Q1/1P1PP1R1/P1PN2PP/5RK1 w - -"},
    {"MID.16", "d2e4", 9, "r1bqkb1r/4npp1/p1p4p/1p1pP1B1/8/1B6/PPPN1PPP/R2Q1RK1 w kq -"},
    {"MID.21", "f5h6", 9, "3rn2k/ppb2rpp/2ppqp2/5N2/2P1P3/1P5Q/PB3PPP/3RR1K1 w - -"},
};
// The six MID positions of group 1 come back here at depth 11 instead of 9, so a change to such a
// position or its move belongs in both tables.
const SearchRow GROUP_2[] = {
    {"MID.01", "d6d1", 11, "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - -"},
    {"MID.02", "d4d5", 13, "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -"},
    {"MID.03", "f6f5", 13, "2q1rr1k/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - -"},
    {"MID.04", "e5e6", 11, "rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq -"},
    {"MID.05", "c3d5", 13, "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - -"},
    {"MID.06", "g5g6", 15, "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - -"},
    {"MID.07", "h5f6", 13, "1nk1r1r1/pp2n1pp/4p3/q2pPp1N/b1pP1P2/B1P2R2/2P1B1PP/R2Q2K1 w - -"},
    {"MID.08", "f4f5", 15, "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - -"},
    {"MID.09", "f4f5", 11, "2kr1bnr/pbpq4/2n1pp2/3p3p/3P1P1B/2N2N1Q/PPP3PP/2KR1B1R w - -"},
    {"MID.10", "c6e5", 13, "3rr1k1/pp3pp1/1qn2np1/8/3p4/PP1R1P2/2P1NQPP/R1B3K1 b - -"},
    {"MID.11", "f2f4", 11, "2r1nrk1/p2q1ppp/bp1p4/n1pPp3/P1P1P3/2PBB1N1/4QPPP/R4RK1 w - -"},
    {"MID.12", "d7f5", 11, "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - -"},
    {"MID.13", "b2b4", 11, "r2q1rk1/4bppp/p2p4/2pP4/3pP3/3Q4/PP1B1PPP/R3R1K1 w - -"},
    {"MID.14", "d1d2", 11, "rnb2r1k/pp2p2p/2pp2p1/q2P1p2/8/1Pb2NP1/PB2PPBP/R2Q1RK1 w - -"},
    {"MID.15", "g4g7", 11, "2r3k1/1p2q1pp/2b1pr2/p1pp4/6Q1/1P1PP1R1/P1PN2PP/5RK1 w - -"},
    {"MID.16", "d2e4", 11, "r1bqkb1r/4npp1/p1p4p/1p1pP1B1/8/1B6/PPPN1PPP/R2Q1RK1 w kq -"},
    {"MID.17", "h7h5", 11, "r2q1rk1/1ppnbppp/p2p1nb1/3Pp3/2P1P1P1/2N2N1P/PPB1QP2/R1B2RK1 b - -"},
    {"MID.18", "c5b3", 11, "r1bq1rk1/pp2ppbp/2np2p1/2n5/P3PP2/N1P2N2/1PB3PP/R1B1QRK1 b - -"},
    {"MID.19", "e8e4", 11, "3rr3/2pq2pk/p2p1pnp/8/2QBPP2/1P6/P5PP/4RRK1 b - -"},
    {"MID.20", "g3g4", 11, "r4k2/pb2bp1r/1p1qp2p/3pNp2/3P1P2/2N3P1/PPP1Q2P/2KRR3 w - -"},
    {"MID.21", "f5h6", 11, "3rn2k/ppb2rpp/2ppqp2/5N2/2P1P3/1P5Q/PB3PPP/3RR1K1 w - -"},
    {"MID.22", "b7e4", 13, "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - -"},
    {"MID.23", "f7f6", 11, "r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq -"},
    {"MID.24", "f2f4", 11, "r2qnrnk/p2b2b1/1p1p2pp/2pPpp2/1PP1P3/PRNBB3/3QNPPP/5RK1 w - -"},
};
// These rows serve two callers: the suite uses them whole, while testsuite_bench_fen hands out
// only their FENs by index. Reordering or editing them therefore also changes the workload of
// whoever walks that list.
const SearchRow GROUP_3[] = {
    {"WAC.001", "g3g6", 11, "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1"},
    {"WAC.002", "b3b2", 18, "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - -"},
    {"WAC.003", "e3g3", 11, "5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - - 0 1"},
    {"WAC.004", "h6h7", 11, "r1bq2rk/pp3pbp/2p1p1pQ/7P/3P4/2PB1N2/PP3PPR/2KR4 w - -"},
    {"WAC.005", "c6c4", 11, "5k2/6pp/p1qN4/1p1p4/3P4/2PKP2Q/PP3r2/3R4 b - -"},
    {"WAC.006", "b6b7", 11, "7k/p7/1R5K/6r1/6p1/6P1/8/8 w - -"},
    {"WAC.007", "g4e3", 11, "rnbqkb1r/pppp1ppp/8/4P3/6n1/7P/PPPNPPP1/R1BQKBNR b KQkq -"},
    {"WAC.008", "e7f7", 11, "r4q1k/p2bR1rp/2p2Q1N/5p2/5p2/2P5/PP3PPP/R5K1 w - -"},
    {"WAC.009", "d6h2", 11, "3q1rk1/p4pp1/2pb3p/3p4/6Pr/1PNQ4/P1PB1PP1/4RRK1 b - -"},
    {"WAC.010", "h4h7", 11, "2br2k1/2q3rn/p2NppQ1/2p1P3/Pp5R/4P3/1P3PPP/3R2K1 w - -"},
    {"WAC.011", "f3c6", 11, "r1b1kb1r/3q1ppp/pBp1pn2/8/Np3P2/5B2/PPP3PP/R2Q1RK1 w kq -"},
    {"WAC.012", "g4f3", 11, "4k1r1/2p3r1/1pR1p3/3pP2p/3P2qP/P4N2/1PQ4P/5R1K b - -"},
    {"WAC.013", "f1f8", 11, "5rk1/pp4p1/2n1p2p/2Npq3/2p5/6P1/P3P1BP/R4Q1K w - -"},
    {"WAC.014", "h3h7", 11, "r2rb1k1/pp1q1p1p/2n1p1p1/2bp4/5P2/PP1BPR1Q/1BPN2PP/R5K1 w - -"},
    {"WAC.015", "b8b7", 11, "1R6/1brk2p1/4p2p/p1P1Pp2/P7/6P1/1P4P1/2R3K1 w - -"},
    {"WAC.016", "e2c3", 11, "r4rk1/ppp2ppp/2n5/2bqp3/8/P2PB3/1PP1NPPP/R2Q1RK1 w - -"},
    {"WAC.017", "c4e5", 11, "1k5r/pppbn1pp/4q1r1/1P3p2/2NPp3/1QP5/P4PPP/R1B1R1K1 w - -"},
    {"WAC.018", "a8h8", 23, "R7/P4k2/8/8/8/8/r7/6K1 w - -"},
    {"WAC.019", "c5c6", 11, "r1b2rk1/ppbn1ppp/4p3/1QP4q/3P4/N4N2/5PPP/R1B2RK1 w - -"},
    {"WAC.020", "d7b5", 11, "r2qkb1r/1ppb1ppp/p7/4p3/P1Q1P3/2P5/5PPP/R1B2KNR b kq -"},
};
// WAC.002 is also in group 3, there at depth 18 and here at 21.
const SearchRow GROUP_4[] = {
    {"GEN1", "g4f2", 9, "7k/2p5/rp6/5p1p/3RbQnP/6PK/2qB4/3R4 b - - 4 38"},
    {"GEN2", "d4c4", 11, "5q1k/8/1PQp2p1/1p2p2p/3r3P/5BP1/3P4/4K3 b - - 0 40"},
    {"GEN3", "e8d7", 10, "r1bqk2r/pp2b2p/2np4/2pQpp2/2P1P3/5N2/PP2BPPP/R1B2RK1 b kq - 1 11"},
    {"GEN4", "e2f3", 13, "8/r4q1k/2P1QP1b/3p1P2/p7/6RP/P1r1K1B1/5R2 w - - 3 38"},
    {"GEN5", "e4f5", 13, "rn3rk1/pp3ppp/1qp5/3pN3/4B3/2P3P1/PPP2P1P/R1BQ1bK1 w - - 0 13"},
    {"WAC.002", "b3b2", 21, "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - -"},
    {"SAC-1", "d3h7", 14, "3rr1k1/1pqb1ppp/p7/2bp2P1/3B1P2/P2B1Q2/1PP4P/4RR1K w - - -"},
    {"STUDY-3", "d5c6", 21, "8/8/7p/3KNN1k/2p4p/8/3P2p1/8 w - -"},
};

// The four tables differ in length, and a pointer to the first row no longer knows the size of its
// array, so the count travels with it.
struct SearchGroup {
    const SearchRow* rows;
    int count;
};

// The position in this array is the group number less one. The counts come from the arrays
// themselves, so a new row needs no change here, but a fifth group would also need the range check
// in testsuite_search widened.
constexpr SearchGroup GROUPS[] = {
    {GROUP_1, static_cast<int>(sizeof GROUP_1 / sizeof GROUP_1[0])},
    {GROUP_2, static_cast<int>(sizeof GROUP_2 / sizeof GROUP_2[0])},
    {GROUP_3, static_cast<int>(sizeof GROUP_3 / sizeof GROUP_3[0])},
    {GROUP_4, static_cast<int>(sizeof GROUP_4 / sizeof GROUP_4[0])},
};

}  // namespace

// A caller can count up from 0 until it gets nullptr. With the 20 rows of group 3, index 19 gives
// the last FEN and index 20 ends the walk. The text is a string literal, so it stays valid for the
// whole run and must not be freed.
const char* testsuite_bench_fen(int index) {
    constexpr int count = static_cast<int>(sizeof GROUP_3 / sizeof GROUP_3[0]);
    // The range is tested before the table is read, so a negative index also gives nullptr.
    return index >= 0 && index < count ? GROUP_3[index].fen : nullptr;
}

// Adds its result to the shared counters without resetting them, so a row run by itself counts on
// top of whatever the last suite left there.
void test_search(const char* label, const char* move_text, const char* fen, std::uint8_t depth) {
    const Board board = parsing_from_fen(fen);
    output_lines("\ntesting %s ...\n", label);
    parsing_printboard(board);
    output_lines("\n");
    // The text is read without the board, so nothing here checks that the expected move is legal
    // in the position.
    const Move expected = parsing_move_from_uci(move_text);
    // The call returns only when the search has finished, so rows never overlap.
    const Move found = search_iterative(board, depth, true);
    // The whole move value is compared, promotion included: for "g2h1n", a search that answers
    // g2h1q fails the row.
    if (found == expected) {
        ++testsuite_success;
    } else {
        // The longest coordinate move, such as "g2h1n", takes five characters and the terminator,
        // which fits in eight.
        char should[8], was[8];
        parsing_move_to_text(expected, should);
        parsing_move_to_text(found, was);
        output_lines("SEARCH FAIL: '%s' depth=%d (should %s was %s) \n", label, depth, should, was);
        ++testsuite_fail;
    }
    // Counted on both paths, so the total stays the sum of successes and failures.
    ++testsuite_total;
}

// Runs the rows of one group in table order and ends with the time and score. A failed row is
// reported and counted, but does not stop the rows after it.
void testsuite_search(int group) {
    search_stop_and_wait();  // the suite searches on this thread, never beside a running search
    // The counters are shared by all the suites, so without this reset the summary would include
    // the checks of an earlier one.
    testsuite_fail = 0;
    testsuite_success = 0;
    testsuite_total = 0;
    // Taken after the wait above, so the time spent stopping an earlier search is not counted.
    const std::int32_t started = time_now_ms();
    // This check protects the index below: group 3 reads GROUPS[2], while 0 or 5 would fall
    // outside the array. Such a number skips the rows and still prints the summary, as 0/0.
    if (group >= 1 && group <= 4) {
        const SearchGroup& selected = GROUPS[group - 1];
        for (int i = 0; i < selected.count; ++i) {
            const SearchRow& row = selected.rows[i];
            test_search(row.label, row.move, row.fen, row.depth);
        }
    }
    const std::int32_t elapsed = time_elapsed_ms(started);
    // Dividing by 1000.0 keeps the fraction, so 1534 ms prints as 1.534s. The casts give %ld the
    // long it expects, whatever type std::int32_t is on the platform.
    output_lines("time %.3fs\nSEARCH TESTS %ld/%ld \n", elapsed / 1000.0, static_cast<long>(testsuite_success),
                 static_cast<long>(testsuite_total));
}
