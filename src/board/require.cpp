// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "board/output.h"
#include "board/require.h"

#ifdef VELTRANE_REQUIRE_THROWS
#include <stdexcept>
#endif

namespace {

// Ends the program, or throws in fuzz builds, once a checked condition is false, prefixing the
// place held by this thread's innermost RequireContext, if one is alive.
thread_local const RequireContext* current_context = nullptr;

}  // namespace

// outer_ saves the enclosing context before the body replaces it, and the destructor restores it,
// so contexts must end in reverse order of construction.
RequireContext::RequireContext(std::string place) : place_(std::move(place)), outer_(current_context) { current_context = this; }

RequireContext::~RequireContext() { current_context = outer_; }

void require(bool condition, const char* format, ...) {
    if (condition) return;
    va_list args;
    va_start(args, format);
    if (current_context == nullptr) {
        output_vlines(format, args);  // whole, between the search's lines
    } else {
        char text[1024];
        // Text beyond 1023 characters is cut, so the newline is checked afterwards.
        std::vsnprintf(text, sizeof text, format, args);
        std::string message(text);
        if (message.empty() || message.back() != '\n') message += '\n';
        output_lines("\n%s%s", current_context->place_.c_str(), message.c_str());
    }
    va_end(args);
#ifdef VELTRANE_REQUIRE_THROWS
    throw std::runtime_error("require");
#else
    std::_Exit(1);  // at once: no static destructor may race a running search
#endif
}
