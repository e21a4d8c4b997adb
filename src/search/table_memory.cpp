// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's part of the transposition table: where its memory comes
// from. Windows hands out zeroed pages with VirtualAlloc; elsewhere an
// anonymous mapping is trimmed to a 2 MiB boundary and, on Linux, the kernel
// is asked to back it with transparent huge pages.
#include "search/table_memory.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#if defined(_WIN32)

void* table_memory_allocate(std::size_t bytes) {
    // Committed pages of a fresh reservation are zero; large pages would need
    // a privilege that ordinary accounts lack, so they are not asked for.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void table_memory_release(void* block, std::size_t) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

#else

void* table_memory_allocate(std::size_t bytes) {
    // Map one page more than needed and cut the block to a page boundary.
    const std::size_t mapped = bytes + TABLE_PAGE_BYTES;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + TABLE_PAGE_BYTES - 1) & ~(std::uintptr_t{TABLE_PAGE_BYTES} - 1);
    const std::size_t head = aligned - start;
    const std::size_t tail = mapped - head - bytes;
    if (head != 0) munmap(raw, head);
    if (tail != 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(block, bytes, MADV_HUGEPAGE);  // only advice: without huge pages the table works the same
#endif
    return block;
}

void table_memory_release(void* block, std::size_t bytes) {
    if (block != nullptr) munmap(block, bytes);
}

#endif

namespace {

// Runs work(first, last) over the block's bytes in page-aligned stretches,
// one per thread.
template <typename Work> void in_parallel(void* block, std::size_t bytes, unsigned threads, Work work) {
    // Below a few pages per thread the threads cost more than they save.
    constexpr std::size_t MIN_BYTES_PER_THREAD = 16 * TABLE_PAGE_BYTES;
    const std::size_t useful = bytes / MIN_BYTES_PER_THREAD;
    if (useful < threads) threads = static_cast<unsigned>(useful);
    char* base = static_cast<char*>(block);
    if (threads <= 1) {
        work(base, base + bytes);
        return;
    }
    const std::size_t pages = (bytes + TABLE_PAGE_BYTES - 1) / TABLE_PAGE_BYTES;
    auto share = [base, bytes, pages, threads, &work](unsigned index) {
        const std::size_t first = pages * index / threads * TABLE_PAGE_BYTES;
        std::size_t last = pages * (index + 1) / threads * TABLE_PAGE_BYTES;
        if (last > bytes) last = bytes;
        if (first < last) work(base + first, base + last);
    };
    std::vector<std::thread> helpers;
    unsigned next = 1;
    try {
        helpers.reserve(threads - 1);
        for (; next < threads; ++next) helpers.emplace_back(share, next);
    } catch (...) {
        // No more threads: this thread takes over the shares not handed out.
    }
    share(0);
    for (unsigned index = next; index < threads; ++index) share(index);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

void table_memory_zero(void* block, std::size_t bytes, unsigned threads) {
    in_parallel(block, bytes, threads,
                [](char* first, char* last) { std::memset(first, 0, static_cast<std::size_t>(last - first)); });
}

void table_memory_prefault(void* block, std::size_t bytes, unsigned threads) {
    in_parallel(block, bytes, threads, [](char* first, char* last) {
        for (volatile char* page = first; page < last; page += 4096) *page = 0;
    });
}
