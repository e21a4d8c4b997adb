// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for the transposition table: one zero-filled block, aligned to
// 2 MiB and, where the system offers it, backed by huge pages, so that a
// probe's first load seldom misses the address translation cache.
#pragma once

#include <cstddef>

constexpr std::size_t TABLE_PAGE_BYTES = std::size_t{2} << 20;

// A block of the given size whose bytes read as zero, or nullptr when the
// memory cannot be had. Its pages are not yet touched.
void* table_memory_allocate(std::size_t bytes);
// Gives back a block of table_memory_allocate (nullptr is ignored).
void table_memory_release(void* block, std::size_t bytes);

// Both work with up to the given number of threads, each taking a stretch of
// whole 2 MiB pages (fewer threads for small blocks; the calling thread alone
// when no thread can be started).
// Zeroes the bytes.
void table_memory_zero(void* block, std::size_t bytes, unsigned threads);
// Writes a zero into every 4 KiB page of a fresh block, so that the system
// maps all of its memory now rather than one page fault at a time later.
void table_memory_prefault(void* block, std::size_t bytes, unsigned threads);
