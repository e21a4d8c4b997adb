// SPDX-License-Identifier: GPL-3.0-or-later
// The option, new-game and "ponderhit" commands. Each option is stored and
// range-checked by the module that owns it; this only maps names to setters.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "board/notation.h"
#include "board/require.h"
#include "board/types.h"
#include "book/book.h"
#include "eval/eval.h"
#include "eval/nnue/nnue_active.h"
#include "front/uci.h"
#include "search/search.h"
#include "search/selective/selective.h"
#include "search/strength.h"
#ifdef VELTRANE_SYZYGY
#include "search/tablebases.h"
#endif
#include "time/timeman.h"

namespace {

void print_unknown_option(const char* name) { search_print_lines("unknown option '%s'\n", name); }

// A spin option's range and the words its refusals start with.
struct SpinRange {
    const char* what;
    long long min;
    long long max;
};
constexpr SpinRange HASH_RANGE{"hash size", 1, 32766};
constexpr SpinRange CONTEMPT_RANGE{"contempt", -250, 250};
constexpr SpinRange OVERHEAD_RANGE{"overhead", 0, 50000};
constexpr SpinRange THREADS_RANGE{"thread count", 1, SEARCH_MAX_THREADS};
constexpr SpinRange MULTIPV_RANGE{"multipv", 1, MAX_MULTIPV};
constexpr SpinRange ELO_RANGE{"elo", STRENGTH_MIN_ELO, STRENGTH_MAX_ELO};
constexpr SpinRange PROBE_DEPTH_RANGE{"probe depth", 1, 100};
constexpr SpinRange PROBE_LIMIT_RANGE{"probe limit", 0, 7};

// "UCI_LimitStrength" and "UCI_Elo", and the level's random numbers: drawn
// from the clock, or replayed from VELTRANE_STRENGTH_SEED when that is set
// (again from its start at every "ucinewgame"), so a game can be repeated.
bool strength_limited = false;
int strength_elo = STRENGTH_MAX_ELO;
StrengthRandom strength_random{0};

bool fixed_strength_seed(std::uint64_t& seed) {
    const char* text = std::getenv("VELTRANE_STRENGTH_SEED");
    if (text == nullptr || *text == '\0') return false;
    seed = std::strtoull(text, nullptr, 10);
    return true;
}

void seed_strength(bool new_game) {
    std::uint64_t seed;
    if (fixed_strength_seed(seed)) {
        strength_random.state = seed;
    } else if (!new_game) {
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        strength_random.state = now ^ (static_cast<std::uint64_t>(std::random_device{}()) << 32);
    }
}

// The value is read whole and compared with the range as it stands, so no
// value wraps into the range; a refusal names the value as it was given.
std::int32_t spin_value(const char* text, const SpinRange& range) {
    const long long value = uci_read_number(text);
    require(value <= range.max, "%s was too big %s vs max %lld\n", range.what, text, range.max);
    require(value >= range.min, "%s was too small %s vs min %lld\n", range.what, text, range.min);
    return static_cast<std::int32_t>(value);
}

bool check_value(const char* text) { return uci_same_word(text, "true"); }

// "Search": a word the option does not list changes nothing.
void set_search_kind(const char* value) {
    if (uci_same_word(value, "classic")) search_set_kind(SEARCH_CLASSIC);
    else if (uci_same_word(value, "selective"))
        search_set_kind(SEARCH_SELECTIVE);
    else
        search_print_lines("info string Search is classic or selective, not '%s'\n", value);
}

// "setoption name <one-word name> value <value>"
void set_one_word_option(const char* name, const char* value) {
    if (uci_same_word(name, "Contempt")) eval_set_contempt_factor(spin_value(value, CONTEMPT_RANGE));
    else if (uci_same_word(name, "Hash"))
        transpositions_set_hash_size(spin_value(value, HASH_RANGE));
    else if (uci_same_word(name, "Ponder"))
        is_ponder_enabled.exchange(check_value(value));
    else if (uci_same_word(name, "OwnBook"))
        opening_book_set_enabled(check_value(value));
    else if (uci_same_word(name, "Threads"))
        search_set_thread_count(spin_value(value, THREADS_RANGE));
    else if (uci_same_word(name, "UCI_Chess960"))
        is_chess960_enabled = check_value(value);
    else if (uci_same_word(name, "MultiPV"))
        search_set_multipv(spin_value(value, MULTIPV_RANGE));
    else if (uci_same_word(name, "UCI_LimitStrength"))
        strength_limited = check_value(value);
    else if (uci_same_word(name, "UCI_Elo"))
        strength_elo = spin_value(value, ELO_RANGE);
    else if (uci_same_word(name, "Search"))
        set_search_kind(value);
#ifdef VELTRANE_SYZYGY
    else if (uci_same_word(name, "SyzygyProbeDepth"))
        tablebases_set_probe_depth(spin_value(value, PROBE_DEPTH_RANGE));
    else if (uci_same_word(name, "SyzygyProbeLimit"))
        tablebases_set_probe_limit(spin_value(value, PROBE_LIMIT_RANGE));
    else if (uci_same_word(name, "Syzygy50MoveRule"))
        tablebases_set_rule50(check_value(value));
#endif
    else if (uci_same_word(name, "Network"))
        nnue_enabled = check_value(value);
    else
        print_unknown_option(name);
}

#ifdef VELTRANE_SYZYGY
// "setoption name SyzygyPath value <folders>": the value is every word after
// "value", joined by single spaces (folder names may hold spaces); none, or
// "<empty>", releases the tables.
bool is_syzygy_path(char** args, int count) {
    return count >= 3 && uci_same_word(args[1], "SyzygyPath") && std::strcmp(args[2], "value") == 0;
}

void set_syzygy_path(char** words, int count) {
    std::string paths;
    for (int i = 0; i < count; ++i) {
        if (i > 0) paths += ' ';
        paths += words[i];
    }
    if (paths == "<empty>") paths.clear();
    search_stop_and_wait();  // the search reads the tables
    const TablebaseLoad load = tablebases_load(paths.c_str());
    search_print_lines("info string found %d tablebases of up to %d pieces\n", load.tables, load.largest);
}
#endif

// "setoption name Clear Hash", a button: no value, though a "value" word
// (and whatever follows it) is taken as well.
// "setoption name EvalFile value <path>": the words of the path joined by
// single spaces; no value, or <embedded>, is the embedded network. A file
// that cannot be used changes nothing but says why.
void set_eval_file(char** words, int count) {
    std::string path;
    for (int i = 0; i < count; ++i) {
        if (i > 0) path += ' ';
        path += words[i];
    }
    search_stop_and_wait();  // no search may evaluate while the network changes
    if (path.empty() || uci_same_word(path.c_str(), NNUE_EMBEDDED_NAME)) {
        nnue_use_embedded();
        return;
    }
    std::string error;
    if (nnue_load_file(path, error)) search_print_lines("info string EvalFile %s: network loaded\n", path.c_str());
    else
        search_print_lines("info string EvalFile %s: %s; keeping the network %s\n", path.c_str(), error.c_str(),
                           nnue_network_name().c_str());
}

bool is_eval_file(char** args, int count) {
    return count >= 2 && uci_same_word(args[1], "EvalFile") && (count == 2 || uci_same_word(args[2], "value"));
}

bool is_clear_hash(char** args, int count) {
    if (count < 3 || count > 5 || !uci_same_word(args[1], "Clear") || !uci_same_word(args[2], "Hash")) return false;
    return count == 3 || uci_same_word(args[3], "value");
}

}  // namespace

void uci_strength_init() { seed_strength(false); }

void uci_apply_strength(SearchLimits& limits) {
    if (!strength_limited) return;
    limits.shown_lines = limits.multipv;
    if (limits.multipv < STRENGTH_CANDIDATES) limits.multipv = STRENGTH_CANDIDATES;
    const std::uint64_t budget = strength_node_budget(strength_elo);
    if (limits.nodes == 0 || limits.nodes > budget) limits.nodes = budget;
    limits.strength_elo = strength_elo;
    limits.strength_draw = strength_random.next();
}

bool uci_answer_from_book(const Board& board, char** tokens, int count, SearchHandle& handle) {
    Move reply = NO_MOVE;
    Move move = opening_book_answer(board, reply);
    if (move == NO_MOVE) return false;
    handle = move_now(move);
    // Pondering or analysing, it waits for "ponderhit" or "stop" as a search would.
    if (time_management_answer_waits(tokens, count))
        time_management_hold_answer(move, reply, time_management_is_ponder_request(tokens, count));
    else
        parsing_printbestmove(move, reply);
    return true;
}

bool command_setoption(char** args, int count) {
    if (count >= 1 && std::strcmp(args[0], "name") == 0 && is_clear_hash(args, count)) {
        transpositions_clear();
        return true;
    }
#ifdef VELTRANE_SYZYGY
    if (count >= 1 && std::strcmp(args[0], "name") == 0 && is_syzygy_path(args, count)) {
        set_syzygy_path(args + 3, count - 3);
        return true;
    }
#endif
    if (count >= 1 && std::strcmp(args[0], "name") == 0 && is_eval_file(args, count)) {
        set_eval_file(args + 3, count > 3 ? count - 3 : 0);
        return true;
    }
    if (count < 4 || std::strcmp(args[0], "name") != 0) return true;
    if (count == 4) {
        set_one_word_option(args[1], args[3]);
    } else if (count == 5 && uci_same_word(args[1], "Move") && uci_same_word(args[2], "Overhead")) {
        time_management_set_overhead(spin_value(args[4], OVERHEAD_RANGE));
    } else {
        print_unknown_option(args[1]);
    }
    return true;
}

bool command_ucinewgame(char**, int) {
    transpositions_clear();
    selective_new_game();
    seed_strength(true);
    return true;
}

bool command_ponderhit(char**, int) {
    time_management_ponderhit(*curr_board);
    return true;
}
