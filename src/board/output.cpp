// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/output.h"

#include <cstdio>
#include <string>

namespace {

// Built on first use, so a lock taken during another file's static initialisation still finds a
// constructed mutex.
std::recursive_mutex& output_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// How deep this thread holds the lock: output leaves when the outermost
// holder lets go.
thread_local int held = 0;

}  // namespace

OutputLock::OutputLock() : lock_(output_mutex()) { ++held; }

OutputLock::~OutputLock() {
    // This body runs before lock_ is destroyed, so the flush still happens under the mutex.
    if (--held == 0) std::fflush(stdout);
}

void output_vlines(const char* format, va_list args) {
    char stack_text[16384];
    va_list again;
    // The first vsnprintf uses up args; a second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(stack_text, sizeof stack_text, format, args);
    if (length < 0) {
        va_end(again);
        return;
    }
    const char* text = stack_text;
    std::string long_text;
    // The length excludes the terminating zero: 16383 characters fit, 16384 need the string.
    if (static_cast<std::size_t>(length) >= sizeof stack_text) {
        long_text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(long_text.data(), long_text.size(), format, again);
        text = long_text.data();
    }
    va_end(again);
    // Taken only after formatting, to keep the hold short; its destructor flushes unless an outer
    // holder remains.
    OutputLock lock;
    std::fwrite(text, 1, static_cast<std::size_t>(length), stdout);
}

void output_lines(const char* format, ...) {
    va_list args;
    va_start(args, format);
    output_vlines(format, args);
    va_end(args);
}
