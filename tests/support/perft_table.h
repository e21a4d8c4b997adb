// SPDX-License-Identifier: GPL-3.0-or-later
// The perft table's positions and leaf counts (depth 1, 2, ... ended by 0),
// shared by the fast and the full perft tests.
#pragma once

#include <cstdint>

namespace perft_table {

// Pairs each chess position with the exact number of legal move sequences of each length from it,
// so a move generator can be checked by counting alone. The data is constant and holds no logic: a
// test walks the rows, sets up the position and compares its own count at each depth until it
// meets the 0. Rows reach different depths, from four to eight, so a loop must stop at that 0 and
// not at a fixed depth.
struct Row {
    const char* label;
    // Some rows stop after the en passant field and others add the two move counters, so whatever
    // parses this text must accept both the four-field and the six-field form.
    const char* fen;
    // The count for depth d sits at index d - 1. Twelve slots leave room for eleven depths and the
    // closing 0; twelve nonzero counts would leave a reader no end mark. A position whose count
    // truly drops to 0 cannot be told from the end of its list.
    std::int64_t expected[12];
};

// Counts are of move paths, so transpositions count separately: startpos gives 20, then 20 x 20 =
// 400. In "pinned pawns" the 7 is six king moves out of check plus the en passant capture of the
// checking pawn, which is lost if the d3 field is ignored. "carnage" and "carnage inversed" are
// one position with colours swapped, so their counts must stay equal.
inline const Row ROWS[] = {
    {"king and knights", "8/8/8/8/8/8/8/KNknNnNn w - -", {11, 97, 1223, 12956, 172980, 2131736, 30372864, 400749102, 0}},
    {"king and bishops", "8/4k3/5b2/6b1/7B/8/K7/3B4 b - -", {20, 281, 5264, 83927, 1643419, 28323482, 555907709, 0}},
    {"king and rooks", "3r4/8/4Rrk1/8/8/2K5/8/5R2 b - -", {21, 560, 12318, 321441, 7574907, 194127344, 0}},
    {"king and queens", "8/8/2q1k3/8/3Q4/3K4/8/8 w - -", {27, 488, 9364, 186469, 3613112, 71282116, 0}},
    {"knight bishop mix", "3b4/7b/bN3k2/1N3B2/2N5/2K5/b3N3/5b1b w - -", {39, 1073, 37230, 1133543, 36427345, 0}},
    {"knight bishop rook mix", "rrN1n1b1/8/1bk5/2Bn4/3K1n2/8/8/RR2N2B w - -", {30, 800, 23877, 695332, 21871950, 677864932, 0}},
    {"knight bishop rook queen mix", "7N/4b1k1/2b2q2/n6n/4B3/1RR5/1K4N1/B5Q1 w - -", {38, 1311, 50378, 1873719, 76806199, 0}},
    {"king and pawns",
     "8/p4p2/pk6/2p2PP1/2P3p1/2p5/3PK2P/8 w - -",
     {13, 116, 1324, 12971, 136902, 1435651, 14445736, 161693685, 0}},
    {"pinned pawns", "8/8/8/2k5/2pP4/4K3/8/8 b - d3", {7, 46, 333, 2615, 19301, 144498, 1070695, 7970196, 0}},
    {"pinned pawns 2", "8/8/8/3k4/2p1pP2/1Q1N4/1K4B1/8 b - f3", {6, 171, 1197, 33411, 229529, 6543487, 45516045, 0}},
    {"many promotions", "1q2b3/k1P1P1P1/8/8/P7/8/1PK5/8 w - - 0 1", {21, 371, 6868, 143159, 2885103, 65006419, 0}},
    {"supermix", "7N/2P1b1k1/P1b2q2/n3p2n/2p1B3/1RP4p/1K2PpN1/B5Q1 w - -", {39, 1537, 57922, 2414933, 89885954, 0}},
    {"slav mix", "2kr3r/1p1bbp2/p1pn1qpp/Q1Pp3P/N5P1/5BB1/PP1RPP2/2K4R w - -", {40, 1263, 48539, 1564456, 60833544, 0}},
    {"castling opportunities",
     "r3k2r/1ppb1ppp/p1n1pq2/3p4/P1PPn3/3BPN2/PB1Q1PPP/R3K2R w KQkq - 2 12",
     {37, 1724, 63031, 2831006, 102716627, 0}},
    {"startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", {20, 400, 8902, 197281, 4865609, 0}},
    {"e2e4 e7e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6", {29, 835, 24825, 728887, 22273312, 0}},
    {"kiwi", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", {48, 2039, 97862, 4085603, 193690690, 0}},
    {"enpassant pinned", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812, 43238, 674624, 11030083, 178633661, 0}},
    {"enpassant pinned 2", "8/6bb/8/8/R1pP2k1/4P3/P7/K7 b - d3", {21, 206, 4135, 53486, 1045344, 14963066, 0}},
    {"enpassant pinned 3", "8/2p5/3p4/KP5r/1R2p2k/5P2/3P4/8 w - - 0 1", {13, 193, 2577, 42483, 613076, 10609291, 0}},
    {"enpassant 2", "2r3k1/1q1nbppp/r3p3/3pP3/pPpP4/P1Q2N2/2RN1PPP/2R4K b - b3 0 23", {46, 1356, 56661, 1803336, 72293225, 0}},
    {"carnage", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467, 422333, 15833292, 0}},
    {"carnage inversed", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", {6, 264, 9467, 422333, 15833292, 0}},
    {"bugsy", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487, 89941194, 0}},
    {"altsy",
     "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
     {46, 2079, 89890, 3894594, 164075551, 0}},
    {"promo", "rnbqkbnr/pPppppp1/8/8/8/8/1PPPPPpP/RNBQKBNR w KQkq - 0 5", {31, 957, 28885, 919300, 29394458, 0}},
    {"king and rooks 2", "8/2k1r3/3r4/8/8/1R6/2K3R1/8 w - -", {29, 792, 21085, 558207, 14687292, 0}},
    {"king and bishops 2", "8/2k5/b6b/8/8/1B6/2K5/6B1 w - -", {18, 337, 6620, 123940, 2470048, 46688664, 0}},
    {"king and knights 2", "8/2k1nn2/8/8/8/8/2K2NN1/8 w - -", {18, 359, 6176, 114053, 1911342, 0}},
    {"king and queens 2", "8/2k2q2/3q4/8/8/8/1QK3Q1/8 w - -", {40, 1478, 46412, 1572567, 0}},
    {"king and pawns 2", "8/p1k4p/8/8/8/8/2K1P1P1/8 w - -", {12, 144, 1535, 16290, 162078, 1611733, 15412327, 0}},
    {"xray", "5nkb/5p1p/Q2B2p1/8/P7/5BKP/6P1/6q1 w - - 4 33", {35, 1024, 31389, 934526, 28882969, 0}},
};

}  // namespace perft_table
