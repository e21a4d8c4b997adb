// SPDX-License-Identifier: GPL-3.0-or-later
// The "eval" developer command (the classic evaluation's report of the
// current position) and "nneval" (the network's evaluation of it).
#include "eval/eval.h"
#include "eval/nnue/nnue.h"
#include "eval/nnue/nnue_active.h"
#include "front/uci.h"

namespace {

const char* activation_name(NnueActivation activation) {
    return activation == NNUE_SQUARED_CLIPPED_RELU ? "squared clipped ReLU" : "clipped ReLU";
}

}  // namespace

bool command_eval(char**, int) {
    eval_evaluate_debug(*curr_board);
    return true;
}

bool command_nneval(char**, int) {
    const NnueNetwork& net = nnue_network();
    NnueAccumulator acc;
    nnue_refresh(acc, *curr_board, net);
    const int score = nnue_evaluate(acc, curr_board->side_to_move, net);
    search_print_lines(
        "network %s: (%d -> %d) x 2 -> 1, %s, %s arithmetic\n"
        "network score %d cp for the side to move, %d cp for White\n",
        nnue_network_name().c_str(), NNUE_INPUTS, NNUE_HIDDEN, activation_name(net.activation), nnue_simd_name(NNUE_SIMD_BEST),
        score, curr_board->side_to_move == WHITE ? score : -score);
    return true;
}
