// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation report: every term with White's and Black's raw quantity
// and its weighted net contribution, then the phase and the score.
#include <cstdint>
#include <cstdio>

#include "board/output.h"
#include "board/piece_values.h"
#include "board/types.h"
#include "eval/eval.h"

namespace {

struct ReportRow {
    const char* label;
    std::int16_t white_mg, white_eg, black_mg, black_eg, net_mg, net_eg;
};

constexpr int ROW_COUNT = 14;
const char* const SEPARATOR = "|----------------+-------------------+-------------------+--------------------|\n";

std::int16_t s16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// A row whose White and Black columns show the same quantity in both phases.
ReportRow same_both(const char* label, std::int32_t w, std::int32_t b, EvalWeight weight) {
    return {label, s16(w), s16(w), s16(b), s16(b), s16(weight.mg * (s16(w) - s16(b))), s16(weight.eg * (s16(w) - s16(b)))};
}

// A row of a penalty: the counts are shown negated, next to what they cost.
ReportRow penalty_row(const char* label, std::int32_t w, std::int32_t b, EvalWeight weight) {
    return same_both(label, -w, -b, {-weight.mg, -weight.eg});
}

constexpr EvalWeight ONE_TO_ONE{1, 1};

// A midgame-only row.
ReportRow midgame_only(const char* label, std::int32_t w, std::int32_t b) {
    return {label, s16(w), 0, s16(b), 0, s16(s16(w) - s16(b)), 0};
}

// A bonus (or malus) for owning two or more pieces of a kind.
ReportRow pair_row(const char* label, bool white_pair, bool black_pair, EvalWeight weight) {
    const std::int16_t wm = s16(white_pair ? weight.mg : 0), we = s16(white_pair ? weight.eg : 0);
    const std::int16_t bm = s16(black_pair ? weight.mg : 0), be = s16(black_pair ? weight.eg : 0);
    return {label, wm, we, bm, be, s16(wm - bm), s16(we - be)};
}

void print_row(const ReportRow& r) {
    std::printf("|%-16s|%8d / %8d|%8d / %8d|%8d / %8d |\n", r.label, r.white_mg, r.white_eg, r.black_mg, r.black_eg, r.net_mg,
                r.net_eg);
}

}  // namespace

void eval_evaluate_debug(const Board& board) {
    OutputLock output;  // the report leaves whole, and at once
    const EvalBreakdown e = eval_breakdown(board);
    const EvalSideTerms& w = e.sides[WHITE];
    const EvalSideTerms& b = e.sides[BLACK];
    const Side& white = board.sides[WHITE];
    const Side& black = board.sides[BLACK];

    const EvalWeights& weights = EVAL_WEIGHTS;
    const std::int16_t activity_net = s16(s16(s16(w.activity) - s16(b.activity)) / 2);
    const ReportRow rows[ROW_COUNT] = {
        same_both("material", white.material, black.material, ONE_TO_ONE),
        {"psqt", white.psqt_mg, white.psqt_eg, black.psqt_mg, black.psqt_eg, s16(white.psqt_mg - black.psqt_mg),
         s16(white.psqt_eg - black.psqt_eg)},
        {"activity", s16(w.activity), s16(w.activity), s16(b.activity), s16(b.activity), activity_net, activity_net},
        same_both("threats", w.threats, b.threats, ONE_TO_ONE),
        midgame_only("king shield", w.king_shield, b.king_shield),
        midgame_only("king safe", -w.king_penalty, -b.king_penalty),
        midgame_only("king open", w.king_open, b.king_open),
        same_both("protected", w.protected_pawns, b.protected_pawns, weights.protected_pawn),
        same_both("passers", w.passed_pawns, b.passed_pawns, weights.passed_pawn),
        penalty_row("doubled", w.doubled_pawns, b.doubled_pawns, weights.doubled_pawn),
        penalty_row("backward", w.backward_pawns, b.backward_pawns, weights.backward_pawn),
        penalty_row("isolated", w.isolated_pawns, b.isolated_pawns, weights.isolated_pawn),
        pair_row("bishop pair", w.bishop_pair, b.bishop_pair, weights.bishop_pair),
        pair_row("rook pair", w.rook_pair, b.rook_pair, weights.rook_pair),
    };

    ReportRow total = {"total", 0, 0, 0, 0, 0, 0};
    std::printf("|topic           |white mg / eg      |black mg / eg      |diff mg  / eg       |\n");
    std::printf("%s", SEPARATOR);
    for (int i = 0; i < ROW_COUNT; ++i) {
        const ReportRow& r = rows[i];
        print_row(r);
        total.white_mg = s16(total.white_mg + r.white_mg);
        total.white_eg = s16(total.white_eg + r.white_eg);
        total.black_mg = s16(total.black_mg + r.black_mg);
        total.black_eg = s16(total.black_eg + r.black_eg);
        total.net_mg = s16(total.net_mg + r.net_mg);
        total.net_eg = s16(total.net_eg + r.net_eg);
    }
    std::printf("%s", SEPARATOR);
    print_row(total);

    // The score uses the adjusted material term where the table shows the
    // plain difference.
    const std::int16_t plain_material = rows[0].net_mg;
    const std::int16_t mg = s16(total.net_mg - plain_material + e.material);
    const std::int16_t eg = s16(total.net_eg - plain_material + e.material);
    const std::int16_t score = s16((mg * e.phase + eg * (FULL_PHASE - e.phase)) / FULL_PHASE);
    std::printf("\ngame phase = %d/%d", e.phase, FULL_PHASE);
    std::printf("\nstatic cp eval white = %d\n", score);
}
