#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "board/output.h"
#include "board/require.h"

#ifdef VELTRANE_REQUIRE_THROWS
#include <stdexcept>
#endif

void require(bool condition, const char* format, ...) {
    if (condition) return;
    va_list args;
    va_start(args, format);
    output_vlines(format, args);  // whole, between the search's lines
    va_end(args);
#ifdef VELTRANE_REQUIRE_THROWS
    throw std::runtime_error("require");
#else
    std::_Exit(1);  // at once: no static destructor may race a running search
#endif
}
