// SPDX-License-Identifier: GPL-3.0-or-later
// The "eval" developer command: the evaluation report of the current position.
#include "eval/eval.h"
#include "front/uci.h"

bool command_eval(char**, int) {
    eval_evaluate_debug(*curr_board);
    return true;
}
