// SPDX-License-Identifier: GPL-3.0-or-later
// The selective search makes its moves without the attack maps, and a
// take-back would not restore them either: many nodes end on the table, a
// draw or a cached evaluation before anything reads them. A node builds them
// when it first needs them, for the evaluation or the move generator, and
// again after its children have left others behind.
#pragma once

#include "board/position.h"
#include "board/types.h"

namespace selective {

// A node's attack maps: built on first need, spoiled by every search below it.
struct NodeMaps {
    Board& b;
    bool ready = false;
    void need() {
        if (!ready) makemove_genmaps(b);
        ready = true;
    }
    void spoil() { ready = false; }
};

}  // namespace selective
