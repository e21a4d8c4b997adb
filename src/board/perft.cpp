// Perft: leaf counts of the legal move tree, with an optional per-move report.
#include <cstdio>

#include "board/clock.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/perft.h"
#include "board/position.h"
#include "board/types.h"

template <color us> std::int64_t perft_templ(Board& board, int depth) {
    constexpr color them = opponent(us);
    if (depth <= 0) return 1;
    if (depth == 1) return movegen_count<us>(board);  // bulk counting: leaves are not made
    MoveEntry list[MAX_MOVES];
    const int count = movegen_generate<us, true>(board, list);
    std::int64_t nodes = 0;
    for (int i = 0; i < count; ++i) {
        const Move move = entry_move(list[i]);
        makemove_make<us>(board, move);
        nodes += depth == 2 ? movegen_count<them>(board) : perft_templ<them>(board, depth - 1);
        makemove_takeback<them>(board, move);
    }
    return nodes;
}

template std::int64_t perft_templ<WHITE>(Board&, int);
template std::int64_t perft_templ<BLACK>(Board&, int);

namespace {

template <color us> std::int64_t perft_report(Board& board, int depth) {
    constexpr color them = opponent(us);
    if (depth <= 0) return 1;
    MoveEntry list[MAX_MOVES];
    const int count = movegen_generate<us, true>(board, list);
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const Move move = entry_move(list[i]);
        parsing_printmove(move);
        makemove_make<us>(board, move);
        const std::int64_t nodes = perft_templ<them>(board, depth - 1);
        makemove_takeback<them>(board, move);
        std::printf(" = %lld\n", static_cast<long long>(nodes));
        total += nodes;
    }
    return total;
}

}  // namespace

std::int64_t perft(const Board& board, int depth, bool verbose) {
    const std::int32_t start = time_now_ms();
    Board copy = board;
    if (!verbose) return with_side_to_move(copy, [&]<color us>() { return perft_templ<us>(copy, depth); });
    const std::int64_t total = with_side_to_move(copy, [&]<color us>() { return perft_report<us>(copy, depth); });
    const std::int64_t elapsed = time_elapsed_ms(start);
    std::printf("total = %lld", static_cast<long long>(total));
    if (elapsed > 0)
        std::printf(" (time = %.3fs mps = %lld)", static_cast<double>(elapsed) / 1000.0,
                    static_cast<long long>(static_cast<__int128>(total) * 1000 / elapsed));
    std::printf("\n");
    return total;
}
