// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzz targets. Each one cuts its input into the pieces a real caller
// would hand to the reader under test, runs it, and then checks what the
// engine can check about itself: a position the FEN reader accepts writes back
// as a FEN that reads to the same position, every generated move is legal and
// accepted by the legality check, perft agrees with the generator, and so on.
//
// `require` unwinds in fuzz builds (VELTRANE_REQUIRE_THROWS); the targets
// catch it and treat it as the orderly end the real program would take. In
// other builds it ends the process with status 1, which the replay test
// (run in a child process per input) accepts the same way.
#include "targets.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/perft.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/types.h"
#include "diag/diag.h"
#include "eval/eval.h"
#include "front/uci.h"
#include "search/search.h"
#include "time/timeman.h"

namespace fuzz {
namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz property failed: %s\n  %s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string move_text(Move m) {
    char text[8];
    parsing_move_to_text(m, text);
    return text;
}

std::string fen_of(const Board& board) {
    // Exactly the room the writer promises to need, so ASan sees any overrun.
    std::unique_ptr<char[]> buffer(new char[104]);
    parsing_to_fen(board, buffer.get());
    return std::string(buffer.get());
}

// Splits text at spaces the way the command interpreter does (runs of spaces
// separate, nothing else does) into writable copies.
struct Fields {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    explicit Fields(std::string_view text, std::size_t limit = 64) {
        std::size_t i = 0;
        while (i < text.size() && storage.size() < limit) {
            while (i < text.size() && text[i] == ' ') ++i;
            std::size_t start = i;
            while (i < text.size() && text[i] != ' ') ++i;
            if (i > start) storage.emplace_back(text.substr(start, i - start));
        }
        for (auto& s : storage) pointers.push_back(s.data());
    }
    char** data() { return pointers.data(); }
    int count() const { return static_cast<int>(pointers.size()); }
};

int generate_all(const Board& board, MoveEntry* list) { return movegen_legal(board, list); }

int generate_captures(const Board& board, MoveEntry* list) {
    return with_side_to_move(board, [&]<color us>() { return movegen_generate<us, false>(board, list); });
}

// The position written as FEN and read back must be the same position. After
// a "do" move the en passant square may be one no game reaches (a double step
// from the first rank); the reader drops such a square, so it is not compared.
void check_fen_round_trip(const Board& board, bool after_do = false) {
    const std::string fen = fen_of(board);
    Fields fields(fen);
    Board again;
    try {
        again = parsing_from_fen_parts(fields.data(), fields.count());
    } catch (const std::runtime_error&) {
        fail("the FEN reader refuses the FEN the writer made", fen);
    }
    const PlyState& now = board.history[board.ply];
    const PlyState& read = again.history[again.ply];
    if (again.side_to_move != board.side_to_move) fail("side to move differs after FEN round trip", fen);
    if (std::memcmp(again.squares, board.squares, sizeof board.squares) != 0) fail("squares differ after FEN round trip", fen);
    for (int c = 0; c < 2; ++c) {
        const Side& a = board.sides[c];
        const Side& b = again.sides[c];
        if (std::memcmp(a.pieces, b.pieces, sizeof a.pieces) != 0) fail("piece sets differ after FEN round trip", fen);
        if (a.material != b.material || a.phase != b.phase) fail("material or phase differ from a fresh count", fen);
        if (a.psqt_mg != b.psqt_mg || a.psqt_eg != b.psqt_eg) fail("piece-square sums differ from a fresh count", fen);
        if (a.occupied != b.occupied || a.attacks != b.attacks) fail("attack maps differ from a fresh rebuild", fen);
    }
    if (now.castling != read.castling) fail("castling rights differ after FEN round trip", fen);
    if (after_do && now.en_passant != read.en_passant) return;
    if (now.en_passant != read.en_passant) fail("en passant square differs after FEN round trip", fen);
    if (now.hash != read.hash) fail("incremental key differs from the key computed afresh", fen);
    if ((board.halfmove_clock & 255) != again.halfmove_clock) fail("half-move clock differs after FEN round trip", fen);
}

// Every generated move is legal, unique, accepted by the legality check, and
// leaves the mover's king unattacked; the capture set is part of the full set.
int check_moves(const Board& board, MoveEntry* list) {
    const std::string fen = fen_of(board);
    const int count = generate_all(board, list);
    const color us = board.side_to_move;
    const color them = opponent(us);
    for (int i = 0; i < count; ++i) {
        const Move m = entry_move(list[i]);
        if (entry_score(list[i]) != 0) fail("generated entry carries a score", fen + " " + move_text(m));
        if (move_promotion(m) > KNIGHT) fail("generated move with a bad promotion code", fen);
        if (!(board.sides[us].occupied & bb_square(move_from(m))))
            fail("generated move from a square we do not hold", fen + " " + move_text(m));
        if (!parsing_is_valid_move(board, m)) fail("legality check refuses a generated move", fen + " " + move_text(m));
        for (int j = 0; j < i; ++j)
            if (entry_move(list[j]) == m) fail("move generated twice", fen + " " + move_text(m));
        Board after = board;
        makemove_makef(after, m);
        if (after.side_to_move != them) fail("side to move did not change", fen + " " + move_text(m));
        if (after.sides[them].attacks & after.sides[us].pieces[KING])
            fail("generated move leaves the own king attacked", fen + " " + move_text(m));
        if (bb_count(after.sides[us].pieces[KING]) != 1 || bb_count(after.sides[them].pieces[KING]) != 1)
            fail("a king vanished", fen + " " + move_text(m));
    }
    MoveEntry captures[MAX_MOVES];
    const int capture_count = generate_captures(board, captures);
    for (int i = 0; i < capture_count; ++i) {
        bool found = false;
        for (int j = 0; j < count && !found; ++j) found = entry_move(list[j]) == entry_move(captures[i]);
        if (!found)
            fail("capture generator yields a move the full generator does not", fen + " " + move_text(entry_move(captures[i])));
    }
    if (perft(board, 1, false) != count) fail("perft 1 differs from the number of generated moves", fen);
    return count;
}

// Deeper checks for a freshly loaded position: perft 2 equals the sum of the
// children's move counts, and perft 3 runs when it is cheap.
void check_perft(const Board& board, const MoveEntry* list, int count) {
    std::int64_t leaves = 0;
    MoveEntry replies[MAX_MOVES];
    for (int i = 0; i < count; ++i) {
        Board after = board;
        makemove_makef(after, entry_move(list[i]));
        leaves += generate_all(after, replies);
    }
    if (perft(board, 2, false) != leaves) fail("perft 2 differs from the sum of the children's moves", fen_of(board));
    if (leaves < 2000) perft(board, 3, false);
}

// What the reader lets in: one king a side, at most 16 men and 8 pawns, no
// more promoted pieces than missing pawns, and an en passant square only
// behind a pawn that can just have made the double step.
void check_reader_limits(const Board& board) {
    const std::string fen = fen_of(board);
    constexpr int ORIGINAL[6] = {1, 1, 2, 2, 2, 8};
    for (int c = 0; c < 2; ++c) {
        const Side& side = board.sides[c];
        if (bb_count(side.pieces[KING]) != 1) fail("accepted a position without exactly one king a side", fen);
        if (bb_count(side.occupied) > 16 || bb_count(side.pieces[PAWN]) > 8) fail("accepted more than 16 men or 8 pawns", fen);
        int promoted = 0;
        for (int p = QUEEN; p <= KNIGHT; ++p) promoted += std::max(0, bb_count(side.pieces[p]) - ORIGINAL[p]);
        if (promoted > 8 - bb_count(side.pieces[PAWN])) fail("accepted more promoted pieces than missing pawns", fen);
    }
    const Bitboard ep = board.history[board.ply].en_passant;
    if (ep) {
        if (bb_count(ep) != 1) fail("en passant set of more than one square", fen);
        const int square = bb_lowest(ep);
        const color mover = opponent(board.side_to_move);  // the side that made the double step
        const int pawn_at = mover == WHITE ? square + 8 : square - 8;
        const int came_from = mover == WHITE ? square - 8 : square + 8;
        const Bitboard all = board.sides[WHITE].occupied | board.sides[BLACK].occupied;
        if (square / 8 != (mover == WHITE ? 2 : 5)) fail("en passant square off its rank", fen);
        if (!(board.sides[mover].pieces[PAWN] & bb_square(pawn_at)))
            fail("en passant square without the pawn in front of it", fen);
        if (all & (ep | bb_square(came_from))) fail("en passant square or the pawn's origin occupied", fen);
    }
}

// The same position with the colours exchanged and the board turned over.
std::string mirrored_fen(const std::string& fen) {
    Fields fields(fen);
    std::vector<std::string> ranks;
    std::string rank;
    for (char c : fields.storage[0]) {
        if (c == '/') ranks.push_back(rank), rank.clear();
        else
            rank += std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                                : static_cast<char>(std::toupper(c));
    }
    ranks.push_back(rank);
    std::string out;
    for (auto r = ranks.rbegin(); r != ranks.rend(); ++r) out += (out.empty() ? "" : "/") + *r;
    out += fields.storage[1] == "w" ? " b " : " w ";
    // KQkq or, in Chess960, the rook files: each letter changes colour.
    std::string castling;
    for (char c : fields.storage[2])
        if (c != '-')
            castling += std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                                    : static_cast<char>(std::toupper(c));
    out += castling.empty() ? "-" : castling;
    const std::string& ep = fields.storage[3];
    out += ep == "-" ? std::string(" -") : std::string(" ") + ep[0] + static_cast<char>('1' + '8' - ep[1]);
    return out + " " + fields.storage[4];
}

// Colour symmetry: the mirrored position has the same perft counts and, when
// both kings stand where the shield zones are symmetric, the same evaluation
// for its side to move.
void check_mirror(const Board& board) {
    const std::string fen = fen_of(board);
    const std::string mirror_text = mirrored_fen(fen);
    Fields fields(mirror_text);
    Board mirror;
    try {
        mirror = parsing_from_fen_parts(fields.data(), fields.count());
    } catch (const std::runtime_error&) {
        fail("the FEN reader refuses the mirrored position", fen + " -> " + mirror_text);
    }
    if (perft(board, 2, false) != perft(mirror, 2, false))
        fail("perft 2 differs in the mirrored position", fen + " -> " + mirror_text);
    // The king shield zones mirror each other only for kings on ranks 1, 4, 5 and 8.
    auto shield_symmetric = [](int square) { return square / 8 == 0 || square / 8 == 3 || square / 8 == 4 || square / 8 == 7; };
    if (!shield_symmetric(bb_lowest(board.sides[WHITE].pieces[KING])) ||
        !shield_symmetric(bb_lowest(board.sides[BLACK].pieces[KING])))
        return;
    if (eval_evaluate(board) != eval_evaluate(mirror))
        fail("evaluation differs in the mirrored position", fen + " -> " + mirror_text);
}

// The rules core's checks of an accepted position; the legal moves go to list.
int check_rules(const Board& board, MoveEntry* list) {
    check_reader_limits(board);
    check_fen_round_trip(board);
    check_mirror(board);
    const int count = check_moves(board, list);
    for (int i = 0; i < count; ++i) parsing_printmove_extra(board, list[i]);
    return count;
}

// A position the reader accepted: everything the engine does with positions.
void check_loaded_position(const Board& board) {
    MoveEntry list[MAX_MOVES];
    const int count = check_rules(board, list);
    parsing_printboard(board);
    eval_evaluate_debug(board);
    search_print_moveorder(board);
    check_perft(board, list, count);
    // A shallow search must answer with a legal move, or none when there is none.
    // In positions crowded with queens even the first iteration's quiescence
    // search runs for minutes: there a stopwatch has to end it.
    const int queens = bb_count(board.sides[WHITE].pieces[QUEEN] | board.sides[BLACK].pieces[QUEEN]);
    transpositions_clear();
    Move best;
    if (queens > 4) {
        SearchHandle search = search_async_depth(board, 3, false);
        search_arm_stopwatch(10, search_async_stop);
        best = search.get();
    } else {
        best = search_iterative(board, count < 60 ? 3 : 2, false);
    }
    if (count == 0 ? best != NO_MOVE : !parsing_is_valid_move(board, best))
        fail("the search answers with an illegal move", fen_of(board) + " " + move_text(best));
}

// The same text under UCI_Chess960: its castling forms, and castling from
// any start, through the rules core's checks (the search is left out).
void check_chess960_reading(std::string_view input) {
    struct Chess960Mode {
        Chess960Mode() { is_chess960_enabled = true; }
        ~Chess960Mode() { is_chess960_enabled = false; }
    } mode;
    Fields fields(input, 12);
    Board board;
    try {
        board = parsing_from_fen_parts(fields.data(), fields.count());
    } catch (const std::runtime_error&) {
        return;
    }
    MoveEntry list[MAX_MOVES];
    check_perft(board, list, check_rules(board, list));
}

// ---- target: the FEN reader ----
// The input is one FEN text (up to the first newline). It is read both as
// whole text and as fields, as the "position fen", "pf" and EPD paths pass it.
void target_fen(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    input = input.substr(0, input.find('\n'));
    const std::string text(input);  // stops at a zero byte for the C readers
    try {
        Board whole = parsing_from_fen(text.c_str());
        check_fen_round_trip(whole);
    } catch (const std::runtime_error&) {
    }
    Fields fields(input, 12);
    Board board;
    bool loaded = true;
    try {
        board = parsing_from_fen_parts(fields.data(), fields.count());
    } catch (const std::runtime_error&) {
        loaded = false;
    }
    if (loaded) check_loaded_position(board);
    check_chess960_reading(input);
}

// Positions the move targets start from: the first input byte picks one.
constexpr const char* BASE_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "8/8/8/2k5/2pP4/4K3/8/8 b - d3 0 1",
    "3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
    "4k3/8/8/8/8/8/8/4K2R w K - 0 1",
    "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1",
};
constexpr std::size_t BASE_POSITION_COUNT = sizeof BASE_POSITIONS / sizeof BASE_POSITIONS[0];

Board base_position(std::uint8_t selector) { return parsing_from_fen(BASE_POSITIONS[selector % BASE_POSITION_COUNT]); }

std::vector<std::string> lines_of(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    std::vector<std::string> lines;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty() && lines.size() < limit) {
        const std::size_t end = input.find('\n');
        lines.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return lines;
}

// ---- target: UCI move text, legality and play ----
// First byte: the base position. Then one move text per line; each is read,
// checked, and played when legal or when "do" would play it, with the
// position checked after each move.
void target_uci_move(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    Board board = base_position(data[0]);
    MoveEntry list[MAX_MOVES];
    bool after_do = false;
    const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
    for (const std::string& line : lines_of(data + 1, size - 1, 600)) {
        const char* text = line.c_str();
        Move m;
        try {
            m = parsing_move_from_uci(text);
        } catch (const std::runtime_error&) {
            return;  // the program would have ended here
        }
        parsing_printmove(m);
        const int count = generate_all(board, list);
        Move named = NO_MOVE;
        for (int i = 0; i < count; ++i)
            if (move_text(entry_move(list[i])) == std::string_view(text, std::strlen(text))) named = entry_move(list[i]);
        const bool valid = parsing_is_valid_move(board, m);
        if (named != NO_MOVE && (!valid || m != named))
            fail("the text of a legal move does not read as that move", fen_of(board) + " " + line);
        const bool squares_in_range = line.size() >= 4 && line[0] >= 'a' && line[0] <= 'h' && line[1] >= '1' && line[1] <= '8' &&
                                      line[2] >= 'a' && line[2] <= 'h' && line[3] >= '1' && line[3] <= '8';
        if (valid && squares_in_range && move_text(m) != std::string_view(text).substr(0, move_text(m).size()))
            fail("a move read from text is legal but is not the move the text names", fen_of(board) + " " + line);
        // What "do" plays: any move that keeps the board consistent, legal or not.
        if (!valid && !makemove_is_sound(board, m)) continue;
        after_do = after_do || !valid;
        makemove_makef(board, m);
        if (trace) std::fprintf(stderr, "%s %s (0x%x) -> %s\n", valid ? "legal" : "do", line.c_str(), m, fen_of(board).c_str());
        check_fen_round_trip(board, after_do);
        check_moves(board, list);
    }
}

// ---- target: SAN move text on loaded positions ----

// The SAN of a legal move as a chess program writes it: piece letter,
// the file, rank or square that tells it from its twins, 'x', the target, "=Q".
std::string san_of(const Board& board, Move m, const MoveEntry* list, int count) {
    const int from = move_from(m), to = move_to(m);
    const piecetype piece = board.squares[from];
    if (piece == KING && std::abs(from - to) == 2) return to > from ? "O-O" : "O-O-O";
    const bool capture = board.squares[to] != EMPTY || (piece == PAWN && from % 8 != to % 8);
    std::string san;
    if (piece == PAWN) {
        if (capture) san += static_cast<char>('a' + from % 8);
    } else {
        san += "KQRBN"[piece];
        bool twin = false, same_file = false, same_rank = false;
        for (int i = 0; i < count; ++i) {
            const Move other = entry_move(list[i]);
            if (other == m || move_to(other) != to || board.squares[move_from(other)] != piece) continue;
            twin = true;
            same_file |= move_from(other) % 8 == from % 8;
            same_rank |= move_from(other) / 8 == from / 8;
        }
        if (twin && (!same_file || same_rank)) san += static_cast<char>('a' + from % 8);
        if (twin && same_file) san += static_cast<char>('1' + from / 8);
    }
    if (capture) san += 'x';
    san += static_cast<char>('a' + to % 8);
    san += static_cast<char>('1' + to / 8);
    if (move_promotion(m) != 0) {
        san += '=';
        san += "?QRBN"[move_promotion(m)];
    }
    return san;
}

// Every legal move's own SAN must read back as that move.
void check_san_of_every_move(const Board& board) {
    MoveEntry list[MAX_MOVES];
    const int count = generate_all(board, list);
    for (int i = 0; i < count; ++i) {
        const Move m = entry_move(list[i]);
        // Also with a check sign (the whole text must stay under eight characters).
        for (const std::string& san : {san_of(board, m, list, count), san_of(board, m, list, count) + "+"}) {
            Move read = NO_MOVE;
            try {
                read = parsing_move_from_san(board, san.c_str());
            } catch (const std::runtime_error&) {
                fail("the SAN reader refuses the SAN of a legal move", fen_of(board) + " " + san);
            }
            if (read != m)
                fail("the SAN of a legal move reads as another move", fen_of(board) + " " + san + " " + move_text(read));
        }
    }
}

bool is_castling_text(const std::string& text) { return text.rfind("O-O", 0) == 0 || text.rfind("0-0", 0) == 0; }

// First byte: the base position. Then one SAN text per line, read as the EPD
// runner reads its best moves; each legal result is played.
void target_san(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    Board board = base_position(data[0]);
    check_san_of_every_move(board);
    for (const std::string& line : lines_of(data + 1, size - 1, 200)) {
        Move m;
        try {
            m = parsing_move_from_san(board, line.c_str());
        } catch (const std::runtime_error&) {
            return;
        }
        const bool valid = parsing_is_valid_move(board, m);
        if (!valid && !is_castling_text(line)) fail("the SAN reader returns an illegal move", fen_of(board) + " " + line);
        if (!valid) continue;  // castling is returned unchecked; the runner only compares it
        makemove_makef(board, m);
        check_san_of_every_move(board);
    }
}

// ---- target: the command interpreter ----
// The input is what a controller writes to standard input, cut into lines as
// the command loop reads them (whole lines). The whole
// command table is reachable, with these limits so that one input stays
// short: numbers after "go" are capped (depth at 3, times at 200 ms), "perft"
// depth at 2 and "Hash" at 4 MiB; "bench" and the "test" suites are skipped
// (the unit tests run them), "quit" ends the input, and "do" without a move
// stops the running search before it waits for it. A search started by "go"
// runs on beside the following lines, whatever they are (input need not obey
// the protocol); after the last line the harness stops it and waits for it.

constexpr const char* COMMAND_WORDS[] = {"go",    "stop",      "ponderhit", "position",  "ucinewgame", "uci",   "isready",
                                         "quit",  "setoption", "d",         "info",      "do",         "perft", "test",
                                         "bench", "tt",        "eval",      "moveorder", "pf"};

struct CommandLine {
    std::vector<std::string> tokens;  // as the interpreter sees them: split at whitespace
    int command = -1;                 // index of the first command word
};

CommandLine read_command_line(const char* line) {
    CommandLine result;
    std::string_view text(line);
    std::size_t i = 0;
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    for (;;) {
        while (i < text.size() && space(text[i])) ++i;
        if (i == text.size()) break;
        const std::size_t begin = i;
        while (i < text.size() && !space(text[i])) ++i;
        result.tokens.emplace_back(text.substr(begin, i - begin));
    }
    for (std::size_t t = 0; t < result.tokens.size() && result.command < 0; ++t)
        for (const char* word : COMMAND_WORDS)
            if (result.tokens[t] == word) result.command = static_cast<int>(t);
    return result;
}

std::string cap_number(const std::string& token, long cap) {
    char* end = nullptr;
    const long value = std::strtol(token.c_str(), &end, 10);
    return value > cap ? std::to_string(cap) : token;
}

// The line to hand to the interpreter instead, or "" to skip it.
std::string neuter_command(const std::string& line, const CommandLine& parsed) {
    if (parsed.command < 0) return line;
    const std::string& word = parsed.tokens[parsed.command];
    std::vector<std::string> args(parsed.tokens.begin() + parsed.command + 1, parsed.tokens.end());
    bool changed = false;
    auto set = [&](std::size_t i, const std::string& value) {
        if (args[i] != value) args[i] = value, changed = true;
    };
    if (word == "bench") return "";
    if (word == "test") {
        if (args.empty()) return line;
        const std::string& a = args[0];
        if (a.rfind("all", 0) == 0 || a.rfind("e", 0) == 0 || a.rfind("p", 0) == 0) return "";
        if (a.rfind("s", 0) == 0) {
            const long group = args.size() >= 2 ? std::strtol(args[1].c_str(), nullptr, 10) : 1;
            if (group >= 1 && group <= 4) return "";
        }
        return line;
    }
    if (word == "go") {
        for (std::size_t i = 0; i < args.size(); ++i) set(i, cap_number(args[i], i > 0 && args[i - 1] == "depth" ? 3 : 200));
    } else if (word == "perft") {
        if (!args.empty() && std::isdigit(static_cast<unsigned char>(args[0][0]))) set(0, cap_number(args[0], 2));
    } else if (word == "setoption") {
        if (args.size() == 4 && strcasecmp(args[1].c_str(), "Hash") == 0) {
            const long mb = std::strtol(args[3].c_str(), nullptr, 10);
            const bool allocates =
                (mb > 4 && mb <= 32766) || (static_cast<std::int32_t>(mb) > 4 && static_cast<std::int32_t>(mb) <= 32766);
            if (allocates) set(3, "4");
        }
    }
    if (!changed) return line;
    std::string rebuilt;
    for (int i = 0; i <= parsed.command; ++i) rebuilt += parsed.tokens[i] + " ";
    for (const std::string& a : args) rebuilt += a + " ";
    return rebuilt + "\n";
}

void run_command_text(const char* text) {
    std::string line(text);
    uci_handlecommand(line.data());
}

// Back to the state right after start-up, apart from the killer moves.
void reset_interpreter() {
    search_stop_and_wait();
    currmove = SearchHandle();
    is_in_time_manage_mode.store(false);
    for (const char* line :
         {"setoption name Hash value 1\n", "setoption name Contempt value 0\n", "setoption name Ponder value false\n",
          "setoption name OwnBook value false\n", "setoption name Move Overhead value 0\n", "position startpos\n"})
        run_command_text(line);
    transpositions_clear();
}

void target_command(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        while (!input.empty()) {
            // One read of the command loop: a whole line, through the newline.
            std::size_t length = input.size();
            const std::size_t newline = input.find('\n');
            if (newline != std::string_view::npos) length = newline + 1;
            std::string read(input.substr(0, length));
            input.remove_prefix(length);
            const std::string as_c_string(read.c_str());  // the loop sees the text up to a zero byte
            const CommandLine parsed = read_command_line(as_c_string.c_str());
            std::string line = neuter_command(as_c_string, parsed);
            if (line.empty()) continue;
            // "do" alone waits for the running search; a plain "go" would keep it a second.
            if (parsed.command >= 0 && parsed.tokens[parsed.command] == "do" &&
                parsed.command + 1 == static_cast<int>(parsed.tokens.size()))
                search_async_stop();
            if (!uci_handlecommand(line.data())) break;
        }
    } catch (const std::runtime_error&) {
        // require: the program would have ended here
    }
    reset_interpreter();
}

// ---- target: the EPD runner ----
// First line: the runner's arguments after "--epd" except the file (ms capped
// at 2, rounds at 2); the rest: the EPD file's text, at most 24 lines. With
// fewer than two arguments on the first line the runner gets fewer (and must
// refuse them).

constexpr const char* EPD_MEMFD_NAME = "veltrane-epd";

// A require inside the runner skips its fclose; close what it left open.
void close_leftover_epd_files() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.find(EPD_MEMFD_NAME) != std::string::npos) close(std::atoi(entry.path().filename().c_str()));
    }
}

void target_epd(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first_end = input.find('\n');
    Fields first(input.substr(0, first_end), 3);
    std::string_view file = first_end == std::string_view::npos ? std::string_view() : input.substr(first_end + 1);
    std::size_t cut = 0;
    for (int lines = 0; lines < 24 && cut < file.size(); ++lines) {
        const std::size_t end = file.find('\n', cut);
        cut = end == std::string_view::npos ? file.size() : end + 1;
    }
    file = file.substr(0, cut);

    std::vector<std::string> args;
    for (std::size_t i = 0; i < first.storage.size() && i < 2; ++i) args.push_back(cap_number(first.storage[i], 2));
    const int fd = memfd_create(EPD_MEMFD_NAME, 0);
    if (fd < 0) std::abort();
    if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) std::abort();
    if (first.storage.size() < 3) args.push_back("/proc/self/fd/" + std::to_string(fd));  // a third word: no file

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
        testsuite_epd(static_cast<int>(args.size()), argv.data());
    } catch (const std::runtime_error&) {
    }
    search_stop_and_wait();
    if (close_files_left_open) close_files_left_open();
    close_leftover_epd_files();
}

// ---- target: the clock budget ----
// The budget arithmetic on every clock the "go" reader can hand it: clock and
// increment as read (limited to +-10^9 ms), the game phase a legal position
// can have (0-88), the overhead range, any value of rand().
int fuzz_random_value = 0;
int fuzz_random() { return fuzz_random_value; }

void target_time_budget(const std::uint8_t* data, std::size_t size) {
    std::uint32_t words[6] = {};
    std::memcpy(words, data, std::min(size, sizeof words));
    auto in_range = [](std::uint32_t word, std::int64_t low, std::int64_t high) {
        return static_cast<std::int32_t>(low + static_cast<std::int64_t>(word % static_cast<std::uint64_t>(high - low + 1)));
    };
    ClockBudgetInput input;
    input.time = in_range(words[0], -1000000000, 1000000000);
    input.inc = in_range(words[1], -1000000000, 1000000000);
    input.phase = in_range(words[2], 0, 88);
    input.ponder_enabled = words[3] & 1;
    input.overhead = in_range(words[4], 0, 50000);
    fuzz_random_value = in_range(words[5], 0, RAND_MAX);
    time_management_budget(input, fuzz_random);
}

const Target TARGETS[] = {
    {"fen", target_fen},         {"uci_move", target_uci_move}, {"san", target_san},
    {"command", target_command}, {"epd", target_epd},           {"time_budget", target_time_budget},
};

}  // namespace

void (*close_files_left_open)() = nullptr;

const Target* targets(std::size_t* count) {
    *count = sizeof TARGETS / sizeof TARGETS[0];
    return TARGETS;
}

const Target* find_target(const char* name) {
    for (const Target& t : TARGETS)
        if (std::strcmp(t.name, name) == 0) return &t;
    return nullptr;
}

void init_engine() {
    static bool done = false;
    if (done) return;
    done = true;
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    oracle_build_tables();
    transpositions_init();
    transpositions_set_hash_size(1);
    uci_allocate();
    run_command_text("position startpos\n");
}

}  // namespace fuzz
