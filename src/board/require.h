// SPDX-License-Identifier: GPL-3.0-or-later
// The one way the program ends on input it cannot continue from.
#pragma once

#include <string>

// Ends the program with status 1 after printing the formatted message when
// the condition is false. Fuzz builds unwind instead (RequireFailure).
void require(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where the input being read comes from ("positions.epd:12: "), for as long
// as one lives on this thread: a refusal meanwhile starts on a line of its
// own, names the place, and ends its line.
class RequireContext {
public:
    explicit RequireContext(std::string place);
    ~RequireContext();
    RequireContext(const RequireContext&) = delete;
    RequireContext& operator=(const RequireContext&) = delete;

private:
    std::string place_;
    const RequireContext* outer_;
    friend void require(bool, const char*, ...);
};
