// SPDX-License-Identifier: GPL-3.0-or-later
// The tablebases through libfathom: the board handed over as the library's
// bitboards, the counting of the tables a path holds, and the root ranking.
#include "search/tablebases.h"

#include <tbprobe.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace tablebase_detail {
std::atomic<int> node_pieces{0};
std::atomic<int> probe_depth{1};
}  // namespace tablebase_detail

namespace {

// Debian builds the library without its own locking (TB_NO_THREADS): it
// initialises a table on its first probe, so every call goes through this.
std::mutex library_lock;
std::atomic<int> largest{0};
std::atomic<int> probe_limit{7};
std::atomic<bool> rule50{true};
std::atomic<std::uint64_t> hits{0};

#ifdef _WIN32
constexpr char PATH_SEPARATOR = ';';
constexpr const char* NO_TABLES = "NUL";
#else
constexpr char PATH_SEPARATOR = ':';
constexpr const char* NO_TABLES = "/dev/null";
#endif

void refresh_node_pieces() {
    const int limit = probe_limit.load(std::memory_order_relaxed);
    const int tables = largest.load(std::memory_order_relaxed);
    tablebase_detail::node_pieces.store(limit < tables ? limit : tables, std::memory_order_relaxed);
}

// "KRPvKB": a king, up to five of Q R B N P, 'v', a king and more; seven
// pieces at most, as the library reads them.
bool is_table_name(const std::string& stem) {
    const std::size_t v = stem.find('v');
    if (v == std::string::npos || stem.size() > 8 || stem[0] != 'K' || v + 1 >= stem.size() || stem[v + 1] != 'K') return false;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (i == 0 || i == v || i == v + 1) continue;
        if (std::string("QRBNP").find(stem[i]) == std::string::npos) return false;
    }
    return true;
}

// The distinct WDL tables (*.rtbw) of at most `pieces` pieces in the folders.
int count_tables(const std::string& paths, int pieces) {
    std::set<std::string> names;
    std::size_t begin = 0;
    while (begin <= paths.size()) {
        std::size_t end = paths.find(PATH_SEPARATOR, begin);
        if (end == std::string::npos) end = paths.size();
        std::error_code error;
        for (std::filesystem::directory_iterator it(paths.substr(begin, end - begin), error), last; !error && it != last;
             it.increment(error)) {
            const std::filesystem::path& file = it->path();
            const std::string stem = file.stem().string();
            if (file.extension() == ".rtbw" && is_table_name(stem) && static_cast<int>(stem.size()) - 1 <= pieces)
                names.insert(stem);
        }
        begin = end + 1;
    }
    return static_cast<int>(names.size());
}

// The position as the library's bitboards. The engine's square numbering
// (a1 = 0, h8 = 63) is the library's.
struct TablebasePosition {
    std::uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned rule50, ep;
    bool white_to_move;
};

TablebasePosition tablebase_position(const Board& b) {
    const Side& w = b.sides[WHITE];
    const Side& k = b.sides[BLACK];
    const Bitboard ep = b.history[b.ply].en_passant;
    return TablebasePosition{w.occupied,
                             k.occupied,
                             w.pieces[KING] | k.pieces[KING],
                             w.pieces[QUEEN] | k.pieces[QUEEN],
                             w.pieces[ROOK] | k.pieces[ROOK],
                             w.pieces[BISHOP] | k.pieces[BISHOP],
                             w.pieces[KNIGHT] | k.pieces[KNIGHT],
                             w.pieces[PAWN] | k.pieces[PAWN],
                             static_cast<unsigned>(b.halfmove_clock),
                             ep != 0 ? static_cast<unsigned>(bb_lowest(ep)) : 0u,
                             b.side_to_move == WHITE};
}

// Without the fifty-move rule a cursed win is a win and a blessed loss a loss.
TablebaseWdl apply_rule(unsigned wdl) {
    if (!rule50.load(std::memory_order_relaxed)) {
        if (wdl == TB_CURSED_WIN) return TABLEBASE_WIN;
        if (wdl == TB_BLESSED_LOSS) return TABLEBASE_LOSS;
    }
    return static_cast<TablebaseWdl>(wdl);
}

// One root move as the library rates it.
struct RatedMove {
    TablebaseWdl wdl;
    unsigned dtz;
};

bool same_move(unsigned result, Move m) {
    return TB_GET_FROM(result) == static_cast<unsigned>(move_from(m)) && TB_GET_TO(result) == static_cast<unsigned>(move_to(m)) &&
           TB_GET_PROMOTES(result) == static_cast<unsigned>(move_promotion(m));
}

// Which moves of an outcome keep it: the quickest to zero the counter when
// winning, the slowest when losing, every one otherwise.
bool keeps_outcome(const RatedMove& r, TablebaseWdl best, unsigned best_dtz) {
    if (r.wdl != best) return false;
    return (best != TABLEBASE_WIN && best != TABLEBASE_LOSS) || r.dtz == best_dtz;
}

}  // namespace

TablebaseLoad tablebases_load(const char* paths) {
    tablebases_release();
    const std::string text = paths;
    if (text.empty()) return {0, 0};
    int found = 0;
    {
        std::lock_guard<std::mutex> lock(library_lock);
        if (tb_init(text.c_str())) found = static_cast<int>(TB_LARGEST);
    }
    largest.store(found, std::memory_order_relaxed);
    refresh_node_pieces();
    if (found == 0) return {0, 0};
    return {count_tables(text, found), found};
}

// The library's own release (tb_free) leaves it unable to load again, and an
// empty path leaves its tables in place; loading from a folder that cannot
// hold a table releases them.
void tablebases_release() {
    std::lock_guard<std::mutex> lock(library_lock);
    largest.store(0, std::memory_order_relaxed);
    refresh_node_pieces();
    tb_init(NO_TABLES);
}

int tablebases_largest() { return largest.load(std::memory_order_relaxed); }

void tablebases_set_probe_depth(int depth) { tablebase_detail::probe_depth.store(depth, std::memory_order_relaxed); }
void tablebases_set_probe_limit(int pieces) {
    probe_limit.store(pieces, std::memory_order_relaxed);
    refresh_node_pieces();
}
void tablebases_set_rule50(bool on) { rule50.store(on, std::memory_order_relaxed); }
int tablebases_probe_depth() { return tablebase_detail::probe_depth.load(std::memory_order_relaxed); }
int tablebases_probe_limit() { return probe_limit.load(std::memory_order_relaxed); }
bool tablebases_rule50() { return rule50.load(std::memory_order_relaxed); }

bool tablebases_root_applies(const Board& b) {
    const int tables = largest.load(std::memory_order_relaxed);
    return tables > 0 && b.history[b.ply].castling == 0 && tablebases_piece_count(b) <= tables;
}

TablebaseWdl tablebases_probe_wdl(const Board& b) {
    if (b.halfmove_clock != 0 || b.history[b.ply].castling != 0 || !tablebases_root_applies(b)) return TABLEBASE_FAILED;
    const TablebasePosition p = tablebase_position(b);
    unsigned wdl;
    {
        std::lock_guard<std::mutex> lock(library_lock);
        wdl = tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, 0, 0, p.ep,
                           p.white_to_move);
    }
    if (wdl == TB_RESULT_FAILED) return TABLEBASE_FAILED;
    hits.fetch_add(1, std::memory_order_relaxed);
    return apply_rule(wdl);
}

TablebaseWdl tablebases_rank_root(const Board& b, Move* moves, int& count) {
    if (count == 0 || !tablebases_root_applies(b)) return TABLEBASE_FAILED;
    const TablebasePosition p = tablebase_position(b);
    unsigned results[TB_MAX_MOVES];
    {
        std::lock_guard<std::mutex> lock(library_lock);
        const unsigned root = tb_probe_root(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, p.rule50,
                                            0, p.ep, p.white_to_move, results);
        if (root == TB_RESULT_FAILED || root == TB_RESULT_CHECKMATE || root == TB_RESULT_STALEMATE) return TABLEBASE_FAILED;
    }
    RatedMove rated[MAX_MOVES];
    for (int i = 0; i < count; ++i) {
        int found = -1;
        for (int r = 0; r < TB_MAX_MOVES && results[r] != TB_RESULT_FAILED && found < 0; ++r)
            if (same_move(results[r], moves[i])) found = r;
        if (found < 0) return TABLEBASE_FAILED;
        rated[i] = RatedMove{apply_rule(TB_GET_WDL(results[found])), TB_GET_DTZ(results[found])};
    }
    TablebaseWdl best = TABLEBASE_LOSS;
    for (int i = 0; i < count; ++i)
        if (rated[i].wdl > best) best = rated[i].wdl;
    unsigned best_dtz = best == TABLEBASE_WIN ? ~0u : 0u;
    for (int i = 0; i < count; ++i) {
        if (rated[i].wdl != best) continue;
        if (best == TABLEBASE_WIN ? rated[i].dtz < best_dtz : rated[i].dtz > best_dtz) best_dtz = rated[i].dtz;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (keeps_outcome(rated[i], best, best_dtz)) moves[kept++] = moves[i];
    count = kept;
    hits.fetch_add(1, std::memory_order_relaxed);
    return best;
}

std::uint64_t tablebases_hits() { return hits.load(std::memory_order_relaxed); }
void tablebases_reset_hits() { hits.store(0, std::memory_order_relaxed); }
