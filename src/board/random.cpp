// SPDX-License-Identifier: GPL-3.0-or-later
// glibc's rand(): 31 words of state seeded by the Park-Miller "minimal
// standard" generator, then r[i] = r[i-31] + r[i-3] (mod 2^32), answering
// r[i] >> 1, after 310 discarded draws.
#include "board/random.h"

namespace {

constexpr int DEGREE = 31;
constexpr int SEPARATION = 3;
constexpr int DISCARDED = 10 * DEGREE;

struct RandomState {
    std::uint32_t words[DEGREE];
    int front;  // index of r[i-3]
    int rear;   // index of r[i-31]
};

constexpr RandomState seeded(unsigned seed) {
    RandomState s{};
    if (seed == 0) seed = 1;
    // The seed is read as a signed 32-bit word, as the C library does.
    std::int32_t word = static_cast<std::int32_t>(seed);
    s.words[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < DEGREE; ++i) {
        // word = 16807 * word mod (2^31 - 1), without overflowing 31 bits
        std::int64_t hi = word / 127773;
        std::int64_t lo = word % 127773;
        word = static_cast<std::int32_t>(16807 * lo - 2836 * hi);
        if (word < 0) word += 2147483647;
        s.words[i] = static_cast<std::uint32_t>(word);
    }
    s.front = SEPARATION;
    s.rear = 0;
    return s;
}

constexpr int draw(RandomState& s) {
    s.words[s.front] += s.words[s.rear];
    int result = static_cast<int>(s.words[s.front] >> 1);
    s.front = (s.front + 1) % DEGREE;
    s.rear = (s.rear + 1) % DEGREE;
    return result;
}

constexpr RandomState start_state(unsigned seed) {
    RandomState s = seeded(seed);
    for (int i = 0; i < DISCARDED; ++i) draw(s);
    return s;
}

// Only the command thread draws: the book answers and the clock budgets are
// both computed there.
constinit RandomState state = start_state(1);

}  // namespace

void random_seed(unsigned seed) { state = start_state(seed); }

int random_next() { return draw(state); }
