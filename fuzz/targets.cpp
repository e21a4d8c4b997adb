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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

namespace fuzz {
namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz property failed: %s\n  %s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string move_text(Move m) {
    std::string text;
    text += static_cast<char>('a' + move_from(m) % 8);
    text += static_cast<char>('1' + move_from(m) / 8);
    text += static_cast<char>('a' + move_to(m) % 8);
    text += static_cast<char>('1' + move_to(m) / 8);
    if (move_promotion(m) >= QUEEN && move_promotion(m) <= KNIGHT) text += "?qrbn"[move_promotion(m)];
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

int generate_all(const Board& board, MoveEntry* list) {
    return board.side_to_move == WHITE ? movegen_generate<WHITE, true>(board, list)
                                       : movegen_generate<BLACK, true>(board, list);
}

int generate_captures(const Board& board, MoveEntry* list) {
    return board.side_to_move == WHITE ? movegen_generate<WHITE, false>(board, list)
                                       : movegen_generate<BLACK, false>(board, list);
}

// The position written as FEN and read back must be the same position.
void check_fen_round_trip(const Board& board) {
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
    if (std::memcmp(again.squares, board.squares, sizeof board.squares) != 0)
        fail("squares differ after FEN round trip", fen);
    for (int c = 0; c < 2; ++c) {
        const Side& a = board.sides[c];
        const Side& b = again.sides[c];
        if (std::memcmp(a.pieces, b.pieces, sizeof a.pieces) != 0) fail("piece sets differ after FEN round trip", fen);
        if (a.material != b.material || a.phase != b.phase) fail("material or phase differ from a fresh count", fen);
        if (a.psqt_mg != b.psqt_mg || a.psqt_eg != b.psqt_eg) fail("piece-square sums differ from a fresh count", fen);
        if (a.occupied != b.occupied || a.attacks != b.attacks) fail("attack maps differ from a fresh rebuild", fen);
    }
    if (now.castling != read.castling) fail("castling rights differ after FEN round trip", fen);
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
        if (!(board.sides[us].occupied & bb_square(move_from(m)))) fail("generated move from a square we do not hold", fen + " " + move_text(m));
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
        if (!found) fail("capture generator yields a move the full generator does not", fen + " " + move_text(entry_move(captures[i])));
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

// A position the reader accepted: everything the engine does with positions.
void check_loaded_position(const Board& board) {
    check_fen_round_trip(board);
    MoveEntry list[MAX_MOVES];
    const int count = check_moves(board, list);
    for (int i = 0; i < count; ++i) parsing_printmove_extra(board, list[i]);
    parsing_printboard(board);
    check_perft(board, list, count);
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
    try {
        board = parsing_from_fen_parts(fields.data(), fields.count());
    } catch (const std::runtime_error&) {
        return;
    }
    check_loaded_position(board);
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

Board base_position(std::uint8_t selector) {
    return parsing_from_fen(BASE_POSITIONS[selector % BASE_POSITION_COUNT]);
}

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
// checked, and played when legal, with the position checked after each move.
void target_uci_move(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    Board board = base_position(data[0]);
    MoveEntry list[MAX_MOVES];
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
        if (valid && move_text(m) != std::string_view(text).substr(0, move_text(m).size()))
            fail("a move read from text is legal but is not the move the text names", fen_of(board) + " " + line);
        if (!valid) continue;
        makemove_makef(board, m);
        check_fen_round_trip(board);
        check_moves(board, list);
    }
}

const Target TARGETS[] = {
    {"fen", target_fen},
    {"uci_move", target_uci_move},
};

}  // namespace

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
    oracle_build_tables();
}

}  // namespace fuzz
