// SPDX-License-Identifier: GPL-3.0-or-later
// The network's arithmetic: refreshing and updating accumulators and the
// output, on the plain path and on the vector paths the build has. The int16
// sums wrap alike on every path (C++20 defines the narrowing), and the
// loader keeps the output's int32 sum from overflowing, so all paths agree.
#include "eval/nnue/nnue.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// ---- the plain path ----

void rows_plain(std::int16_t* out, const std::int16_t* in, const std::int16_t* const* subtract, int subtract_count,
                const std::int16_t* const* add, int add_count) {
    // The sums are taken modulo 65536, so rows may be subtracted and added in any order with the
    // same result, and a row that is both subtracted and added cancels exactly. in[i] is read
    // before out[i] is written, which lets refresh_perspective pass the same array as both.
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
        int value = in[i];
        for (int r = 0; r < subtract_count; ++r) value = static_cast<std::int16_t>(value - subtract[r][i]);
        for (int r = 0; r < add_count; ++r) value = static_cast<std::int16_t>(value + add[r][i]);
        out[i] = static_cast<std::int16_t>(value);
    }
}

// With qa = 255, -3 gives 0, 300 gives 255 and 100 stays 100.
int clip(int value, int qa) { return value < 0 ? 0 : value > qa ? qa : value; }

std::int32_t output_sum_plain(const std::int16_t* values, const std::int16_t* weights, const NnueNetwork& net) {
    std::int32_t sum = 0;
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
        // The clipped value is an int, so the products below are formed in 32 bits and not in the
        // 16-bit lanes of the vector paths.
        const int v = clip(values[i], net.qa);
        // The vector paths form v * w in 16 bits, then multiply by v again;
        // the loader keeps qa * |w| within 16 bits, so this is the same.
        if (net.activation == NNUE_SQUARED_CLIPPED_RELU) sum += v * weights[i] * v;
        else
            sum += v * weights[i];
    }
    return sum;
}

// ---- the vector paths: one template over the register type ----

#if defined(__SSE2__)
struct Sse2 {
    using Reg = __m128i;
    // Counts int16 units; after madd16 the same register holds half as many int32 sums.
    static constexpr int LANES = 8;
    // An aligned load: p must lie on a 16-byte boundary. The 64-byte alignment of the network's
    // arrays and of the accumulator gives this, and since the hidden size is a multiple of 32
    // units (64 bytes), the later rows of a table start aligned too.
    static Reg load(const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const Reg*>(p)); }
    static void store(std::int16_t* p, Reg v) { _mm_store_si128(reinterpret_cast<Reg*>(p), v); }
    static Reg add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
    // Both comparisons are signed, so a negative unit becomes 0 before the upper bound is applied.
    static Reg clip16(Reg v, Reg high) { return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), high); }
    static Reg splat16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static Reg mullo16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
    // Multiplies signed 16-bit lanes into 32-bit products and adds neighbouring pairs, so eight
    // products end up in four int32 lanes without losing bits.
    static Reg madd16(Reg a, Reg b) { return _mm_madd_epi16(a, b); }
    static Reg add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
    static Reg zero() { return _mm_setzero_si128(); }
    static std::int32_t sum32(Reg v) {
        // 0x4E swaps the two 64-bit halves and 0xB1 below swaps the lanes within each half. Lanes
        // 1, 2, 3, 4 become 4, 6, 4, 6 and then 10 in all four, of which the lowest is returned.
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
        return _mm_cvtsi128_si32(v);
    }
};
#endif

#if defined(__AVX2__)
// Offers the same operations as Sse2 at twice the width, so the templates below can take either.
// Loads and stores here need 32-byte alignment.
struct Avx2 {
    using Reg = __m256i;
    static constexpr int LANES = 16;
    static Reg load(const std::int16_t* p) { return _mm256_load_si256(reinterpret_cast<const Reg*>(p)); }
    static void store(std::int16_t* p, Reg v) { _mm256_store_si256(reinterpret_cast<Reg*>(p), v); }
    static Reg add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
    static Reg clip16(Reg v, Reg high) { return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), high); }
    static Reg splat16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static Reg mullo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    static Reg madd16(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
    static Reg add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
    static Reg zero() { return _mm256_setzero_si256(); }
    static std::int32_t sum32(Reg v) {
        // Adds the upper 128 bits to the lower ones, then leaves the remaining four lanes to the
        // SSE2 sum.
        return Sse2::sum32(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
    }
};
#endif

#if defined(__AVX512BW__)
// The widest register type: 32 units at a time, which is why the hidden size must be a multiple of
// 32. Its loads and stores need 64-byte alignment, the amount the network's arrays and the
// accumulator are declared with.
struct Avx512 {
    using Reg = __m512i;
    static constexpr int LANES = 32;
    static Reg load(const std::int16_t* p) { return _mm512_load_si512(p); }
    static void store(std::int16_t* p, Reg v) { _mm512_store_si512(p, v); }
    static Reg add16(Reg a, Reg b) { return _mm512_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm512_sub_epi16(a, b); }
    static Reg clip16(Reg v, Reg high) { return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), high); }
    static Reg splat16(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    static Reg mullo16(Reg a, Reg b) { return _mm512_mullo_epi16(a, b); }
    static Reg madd16(Reg a, Reg b) { return _mm512_madd_epi16(a, b); }
    static Reg add32(Reg a, Reg b) { return _mm512_add_epi32(a, b); }
    static Reg zero() { return _mm512_setzero_si512(); }
    // Through memory: g++ 12's reduction and extraction intrinsics warn of
    // an uninitialised register they start from.
    static std::int32_t sum32(Reg v) {
        // The store below is an aligned one, so the buffer needs the full 64 bytes of alignment.
        alignas(64) std::int32_t lanes[16];
        _mm512_store_si512(lanes, v);
        std::int32_t sum = 0;
        for (const std::int32_t lane : lanes) sum += lane;
        return sum;
    }
};
#endif

template <typename V> void rows_vector(std::int16_t* out, const std::int16_t* in, const std::int16_t* const* subtract,
                                       int subtract_count, const std::int16_t* const* add, int add_count) {
    // There is no scalar loop for leftover units, so the hidden size has to divide evenly into
    // registers.
    static_assert(NNUE_HIDDEN % V::LANES == 0);
    for (int i = 0; i < NNUE_HIDDEN; i += V::LANES) {
        // The running value stays in a register while all rows are applied, so a block costs one
        // load of the input and one store however many rows there are. As in the plain path, out
        // may be the same array as in.
        typename V::Reg value = V::load(in + i);
        for (int r = 0; r < subtract_count; ++r) value = V::sub16(value, V::load(subtract[r] + i));
        for (int r = 0; r < add_count; ++r) value = V::add16(value, V::load(add[r] + i));
        V::store(out + i, value);
    }
}

template <typename V>
std::int32_t output_sum_vector(const std::int16_t* values, const std::int16_t* weights, const NnueNetwork& net) {
    // qa is at most 255, so it fits a signed 16-bit lane.
    const typename V::Reg high = V::splat16(net.qa);
    typename V::Reg sum = V::zero();
    if (net.activation == NNUE_SQUARED_CLIPPED_RELU) {
        for (int i = 0; i < NNUE_HIDDEN; i += V::LANES) {
            const typename V::Reg v = V::clip16(V::load(values + i), high);
            // The weight is multiplied in first because v * v can reach 255 * 255 = 65025, too
            // much for a signed 16-bit lane. For v = 200 and a weight of -100, mullo16 gives
            // -20000, which fits, and madd16 widens the second product to -4000000.
            sum = V::add32(sum, V::madd16(V::mullo16(v, V::load(weights + i)), v));
        }
    } else {
        for (int i = 0; i < NNUE_HIDDEN; i += V::LANES)
            sum = V::add32(sum, V::madd16(V::clip16(V::load(values + i), high), V::load(weights + i)));
    }
    return V::sum32(sum);
}

// ---- dispatch ----

void rows(NnueSimd simd, std::int16_t* out, const std::int16_t* in, const std::int16_t* const* subtract, int subtract_count,
          const std::int16_t* const* add, int add_count) {
#if defined(__AVX512BW__)
    // A path is chosen only if the build contains it; asking for one that was not compiled in
    // falls through to the plain loop, which gives the same values.
    if (simd == NNUE_AVX512) return rows_vector<Avx512>(out, in, subtract, subtract_count, add, add_count);
#endif
#if defined(__AVX2__)
    if (simd == NNUE_AVX2) return rows_vector<Avx2>(out, in, subtract, subtract_count, add, add_count);
#endif
#if defined(__SSE2__)
    if (simd == NNUE_SSE2) return rows_vector<Sse2>(out, in, subtract, subtract_count, add, add_count);
#endif
    (void)simd;
    rows_plain(out, in, subtract, subtract_count, add, add_count);
}

std::int32_t output_sum(NnueSimd simd, const std::int16_t* values, const std::int16_t* weights, const NnueNetwork& net) {
#if defined(__AVX512BW__)
    if (simd == NNUE_AVX512) return output_sum_vector<Avx512>(values, weights, net);
#endif
#if defined(__AVX2__)
    if (simd == NNUE_AVX2) return output_sum_vector<Avx2>(values, weights, net);
#endif
#if defined(__SSE2__)
    if (simd == NNUE_SSE2) return output_sum_vector<Sse2>(values, weights, net);
#endif
    (void)simd;
    return output_sum_plain(values, weights, net);
}

// The refresh adds rows in groups, so each pass over the accumulator adds several.
constexpr int REFRESH_GROUP = 4;

void refresh_perspective(std::int16_t* out, color perspective, const Board& board, const NnueNetwork& net, NnueSimd simd) {
    const std::int16_t* group[REFRESH_GROUP];
    int count = 0;
    // The bias is the starting value that the piece rows are added to, so whatever out held before
    // does not matter. The size is that of one perspective's half of an accumulator.
    std::memcpy(out, net.feature_bias, sizeof net.feature_bias);
    for (int c = WHITE; c <= BLACK; ++c) {
        for (int kind = KING; kind <= PAWN; ++kind) {
            // b &= b - 1 clears the lowest set bit, so the loop visits each piece once and ends
            // when the set is empty.
            for (Bitboard b = board.sides[c].pieces[kind]; b; b &= b - 1) {
                const int feature = nnue_feature(perspective, static_cast<color>(c), static_cast<piecetype>(kind), bb_lowest(b));
                group[count++] = net.feature_weights[feature];
                if (count == REFRESH_GROUP) {
                    rows(simd, out, out, nullptr, 0, group, count);
                    count = 0;
                }
            }
        }
    }
    // Adds the rows of an unfilled last group: 30 pieces make seven full groups and leave two rows
    // for here.
    if (count > 0) rows(simd, out, out, nullptr, 0, group, count);
}

// Collects a move's changes for both perspectives at once. The perspectives share one count, and
// the arrays have room for two removals and two additions, so no move may call remove or add more
// than twice.
struct DeltaBuilder {
    NnueDelta delta{};
    void remove(color c, piecetype kind, int square) {
        for (int p = WHITE; p <= BLACK; ++p)
            delta.removed[p][delta.removed_count] =
                static_cast<std::uint16_t>(nnue_feature(static_cast<color>(p), c, kind, square));
        // Raised after the loop, so that both perspectives write to the same index.
        ++delta.removed_count;
    }
    void add(color c, piecetype kind, int square) {
        for (int p = WHITE; p <= BLACK; ++p)
            delta.added[p][delta.added_count] = static_cast<std::uint16_t>(nnue_feature(static_cast<color>(p), c, kind, square));
        ++delta.added_count;
    }
};

// Standard castling is the king's two-square move from its start square,
// with the rook in the corner (what make and take-back also test).
bool is_standard_castling(const Board& board, Move move) {
    const int from = move_from(move);
    // The king test is needed because another piece, such as a rook, can travel between the same
    // two squares.
    return board.squares[from] == KING && (move == MOVE_WHITE_KINGSIDE || move == MOVE_WHITE_QUEENSIDE ||
                                           move == MOVE_BLACK_KINGSIDE || move == MOVE_BLACK_QUEENSIDE);
}

}  // namespace

// The default case names the plain path and also catches values outside the enumeration.
const char* nnue_simd_name(NnueSimd simd) {
    switch (simd) {
        case NNUE_AVX512: return "avx512";
        case NNUE_AVX2: return "avx2";
        case NNUE_SSE2: return "sse2";
        default: return "plain";
    }
}

NnueDelta nnue_move_delta(const Board& before, Move move) {
    const color us = before.side_to_move, them = opponent(us);
    // The first square of the mover's home rank: 0 for White, 56 for Black.
    const int back = us == WHITE ? 0 : 56;
    const int from = move_from(move), to = move_to(move);
    DeltaBuilder d;
    // In this form `to` is the square of the king's own rook. The branch has to come before the
    // capture test below, which would take that rook for an enemy piece. A king or rook that ends
    // where it began is removed and added again, which cancels out.
    if (move & MOVE_CASTLING) {
        const bool king_side = to > from;
        d.remove(us, KING, from);
        d.remove(us, ROOK, to);
        d.add(us, KING, back + (king_side ? 6 : 2));
        d.add(us, ROOK, back + (king_side ? 5 : 3));
        return d.delta;
    }
    if (is_standard_castling(before, move)) {
        const bool king_side = to > from;
        d.remove(us, KING, from);
        // Here `to` is the king's destination, so the rook's corner is worked out from the side:
        // White's kingside rook goes from 7 to 5, Black's from 63 to 61.
        d.remove(us, ROOK, back + (king_side ? 7 : 0));
        d.add(us, KING, to);
        d.add(us, ROOK, back + (king_side ? 5 : 3));
        return d.delta;
    }
    const piecetype moved = before.squares[from];
    const int promotion = move_promotion(move);
    d.remove(us, moved, from);
    const piecetype captured = before.squares[to];
    if (captured != EMPTY) {
        d.remove(them, captured, to);
    } else if (moved == PAWN && (before.history[before.ply].en_passant & bb_square(to))) {
        // The captured pawn stands one rank behind the target square, seen from the mover: a White
        // pawn arriving on 44 removes the pawn on 36.
        d.remove(them, PAWN, to + (us == WHITE ? -8 : 8));
    }
    // A promotion removes the pawn above and adds the new kind here; a code of zero keeps the
    // moving kind.
    d.add(us, promotion ? static_cast<piecetype>(promotion) : moved, to);
    return d.delta;
}

void nnue_refresh(NnueAccumulator& acc, const Board& board, const NnueNetwork& net, NnueSimd simd) {
    refresh_perspective(acc.values[WHITE], WHITE, board, net, simd);
    refresh_perspective(acc.values[BLACK], BLACK, board, net, simd);
}

void nnue_update(NnueAccumulator& child, const NnueAccumulator& parent, const NnueDelta& delta, const NnueNetwork& net,
                 NnueSimd simd) {
    for (int p = WHITE; p <= BLACK; ++p) {
        // Two entries match the capacity of the delta's arrays.
        const std::int16_t* removed[2] = {};
        const std::int16_t* added[2] = {};
        for (int i = 0; i < delta.removed_count; ++i) removed[i] = net.feature_weights[delta.removed[p][i]];
        for (int i = 0; i < delta.added_count; ++i) added[i] = net.feature_weights[delta.added[p][i]];
        // With both counts zero, as after a pass, this simply copies the parent's values.
        rows(simd, child.values[p], parent.values[p], removed, delta.removed_count, added, delta.added_count);
    }
}

int nnue_evaluate(const NnueAccumulator& acc, color side_to_move, const NnueNetwork& net, NnueSimd simd) {
    // The two weight rows belong to roles, not colours: row 0 goes with the side to move, so the
    // same accumulator scores differently depending on whose turn it is.
    const std::int32_t sum = output_sum(simd, acc.values[side_to_move], net.output_weights[0], net) +
                             output_sum(simd, acc.values[opponent(side_to_move)], net.output_weights[1], net);
    // A squared activation's sum carries qa twice; one comes off before the bias.
    const std::int64_t hidden = net.activation == NNUE_SQUARED_CLIPPED_RELU ? sum / net.qa : sum;
    // The 64-bit type leaves room to multiply by scale before dividing, which keeps the precision;
    // the division truncates toward zero. With qa = 255, qb = 64 and scale = 400, a sum with bias
    // of 8160 gives 8160 * 400 / 16320 = 200.
    return static_cast<int>((hidden + net.output_bias) * net.scale / (std::int64_t{net.qa} * net.qb));
}

void nnue_stack_reset(NnueStack& stack, const Board& board, const NnueNetwork& net) {
    stack.top = 0;
    nnue_refresh(stack.records[0], board, net);
    // Record 0 being computed is what stops the downward search in nnue_stack_current. Flags above
    // it may be stale, but a push clears the flag of the record it enters.
    stack.computed[0] = true;
}

const NnueAccumulator& nnue_stack_current(NnueStack& stack, const NnueNetwork& net) {
    // Walks down to the nearest computed record, then works back up, since each record needs the
    // one below it. With top at 5 and record 2 the last computed, records 3, 4 and 5 are updated
    // in that order. Their flags stay set, so after a pop a sibling move starts from a parent that
    // is already computed.
    int ready = stack.top;
    while (!stack.computed[ready]) --ready;
    for (int i = ready + 1; i <= stack.top; ++i) {
        nnue_update(stack.records[i], stack.records[i - 1], stack.deltas[i], net);
        stack.computed[i] = true;
    }
    // The reference points into the stack, so its contents change once this ply is popped, pushed
    // again and evaluated.
    return stack.records[stack.top];
}
