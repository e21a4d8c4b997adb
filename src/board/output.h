// SPDX-License-Identifier: GPL-3.0-or-later
// Standard output, shared by the command thread and the search threads:
// every line leaves whole and at once, so that one thread's text never lands
// inside another's line and a waiting controller sees each reply when it is
// complete.
#pragma once

#include <cstdarg>
#include <mutex>

// Formats one or more whole lines, writes them under the output lock and
// flushes.
void output_lines(const char* format, ...) __attribute__((format(printf, 1, 2)));
void output_vlines(const char* format, va_list args);

// The output lock held for a stretch of plain printf calls that together
// form whole lines (a diagram, a report); standard output is flushed when the
// outermost holder releases it. The lock is recursive: output_lines may be
// called inside. It must never be held while waiting for a search, which
// prints too.
class OutputLock {
public:
    OutputLock();
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
};
