// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's pseudo-random numbers (book choices, time budget jitter).
//
// The C library's rand() is a different generator on every platform, so the
// engine carries its own: the additive feedback generator of degree 31 and
// separation 3 that glibc's rand() uses, which yields glibc's sequence for the
// same seed on every platform. Before the first seeding it runs from seed 1,
// as rand() does.
#pragma once

#include <cstdint>

constexpr int RANDOM_MAX = 2147483647;

// Restarts the sequence, like srand(seed); seed 0 gives the sequence of seed 1.
void random_seed(unsigned seed);

// The next number of the sequence, in [0, RANDOM_MAX], like rand().
int random_next();
