// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed texts of the engine's console output, shared by the end-to-end tests.
#pragma once

#include <string>

#include "support/reference_keys.h"

namespace engine_test {

// What the engine prints first in every mode.
inline const std::string BANNER =
    "\\    / +--- |    ----- +--.    /\\    |\\  | +---\n"
    " \\  /  |--  |      |   |--'   /__\\   | \\ | |--\n"
    "  \\/   +--- +---   |   |  \\  /    \\  |  \\| +---\n"
    "\n"
    "Veltrane chess engine by Dorthquill (v3.0)\n";

// Output of a run with the banner removed; the whole text when it does not
// start with the banner, so a comparison shows what went wrong.
inline std::string after_banner(const std::string& output) {
    // The comparison is made at offset 0 only, so a banner that appears after other text does not
    // count as a match. compare() clamps its length to what the output holds: an empty output, or
    // one cut off halfway through the banner, is shorter than BANNER, compares unequal and comes
    // back unchanged instead of throwing. The match is byte for byte, including the version line
    // and the closing newline, so an engine that prints a different version gets its whole output
    // back, and a test that expects only the text after the banner then fails with the banner
    // visible in the message.
    if (output.compare(0, BANNER.size(), BANNER) != 0) return output;
    // Reaching this line proves that the output is at least BANNER.size() characters long, which
    // substr needs, since it throws when the start lies past the end. When the engine printed the
    // banner and nothing else, the start equals the length and the result is an empty string.
    // BANNER ends with a newline, so what remains begins at the start of a line: the banner
    // followed by "uciok\n" gives exactly "uciok\n". Only one banner is removed, so a second copy
    // directly after it would stay in the result.
    return output.substr(BANNER.size());
}

// The reply to "uci" with the options at their defaults.
inline const std::string UCI_REPLY =
    "id name veltrane v3.0\n"
    "id author Dorthquill\n"
    "\n"
    "option name Move Overhead type spin default 0 min 0 max 50000\n"
    "option name Hash type spin default 128 min 1 max 32766\n"
    "option name Ponder type check default false\n"
    "option name OwnBook type check default false\n"
    "option name Contempt type spin default 0 min -250 max 250\n"
    "option name Threads type spin default 1 min 1 max 256\n"
    "option name UCI_Chess960 type check default false\n"
    "option name MultiPV type spin default 1 min 1 max 256\n"
    "option name Clear Hash type button\n"
    "option name UCI_LimitStrength type check default false\n"
    "option name UCI_Elo type spin default 2000 min 1350 max 2000\n"
    "option name Search type combo default classic var classic var selective\n"
#ifdef VELTRANE_SYZYGY
    "option name SyzygyPath type string default <empty>\n"
    "option name SyzygyProbeDepth type spin default 1 min 1 max 100\n"
    "option name Syzygy50MoveRule type check default true\n"
    "option name SyzygyProbeLimit type spin default 7 min 0 max 7\n"
#endif
    "option name Network type check default true\n"
    "option name EvalFile type string default <embedded>\n"
    "uciok\n";

// "d" in the start position; its key comes from the key table drawn apart.
inline const std::string START_DIAGRAM =
    "  -----------------\n"
    "8| r n b q k b n r |\n"
    "7| p p p p p p p p |\n"
    "6|   +   +   +   + |\n"
    "5| +   +   +   +   |\n"
    "4|   +   +   +   + |\n"
    "3| +   +   +   +   |\n"
    "2| P P P P P P P P |\n"
    "1| R N B Q K B N R |\n"
    "  -----------------\n"
    "   A B C D E F G H\n"
    "\n"
    "hash: " +
    std::to_string(reference_start_key()) +
    "\n"
    "fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0\n";

// "eval" in the start position.
inline const std::string START_REPORT =
    "|topic           |white mg / eg      |black mg / eg      |diff mg  / eg       |\n"
    "|----------------+-------------------+-------------------+--------------------|\n"
    "|material        |    4030 /     4030|    4030 /     4030|       0 /        0 |\n"
    "|psqt            |     -56 /       48|     -56 /       48|       0 /        0 |\n"
    "|activity        |      90 /       90|      90 /       90|       0 /        0 |\n"
    "|threats         |       0 /        0|       0 /        0|       0 /        0 |\n"
    "|king shield     |      15 /        0|      15 /        0|       0 /        0 |\n"
    "|king safe       |       5 /        0|       5 /        0|       0 /        0 |\n"
    "|king open       |       0 /        0|       0 /        0|       0 /        0 |\n"
    "|protected       |       0 /        0|       0 /        0|       0 /        0 |\n"
    "|passers         |       0 /        0|       0 /        0|       0 /        0 |\n"
    "|doubled         |       0 /        0|       0 /        0|       0 /        0 |\n"
    "|backward        |       0 /        0|       0 /        0|       0 /        0 |\n"
    "|isolated        |       0 /        0|       0 /        0|       0 /        0 |\n"
    "|bishop pair     |      20 /       50|      20 /       50|       0 /        0 |\n"
    "|rook pair       |       0 /      -25|       0 /      -25|       0 /        0 |\n"
    "|----------------+-------------------+-------------------+--------------------|\n"
    "|total           |    4104 /     4193|    4104 /     4193|       0 /        0 |\n"
    "\n"
    "game phase = 24/24\n"
    "static cp eval white = 0\n";

}  // namespace engine_test
