// SPDX-License-Identifier: GPL-3.0-or-later
// What the compiler may use in this build, read from the macros that the
// target flags define. Only constants: nothing here runs.
#include "front/cpu_features.h"

#ifndef VELTRANE_ARCH_NAME
// Stands in when the build passes no name, so the refusal line then reads VELTRANE_ARCH=unknown.
#define VELTRANE_ARCH_NAME "unknown"
#endif

namespace {

// The preprocessor settles each test, so the result follows the flags this source is compiled
// with, not the CPU it runs on. With just __SSE3__ and __POPCNT__ defined it gives 1 | 16 = 17.
constexpr std::uint32_t features_of_this_build() {
    std::uint32_t f = 0;
#if defined(__SSE3__)
    f |= CPU_SSE3;
#endif
#if defined(__SSSE3__)
    f |= CPU_SSSE3;
#endif
#if defined(__SSE4_1__)
    f |= CPU_SSE41;
#endif
#if defined(__SSE4_2__)
    f |= CPU_SSE42;
#endif
#if defined(__POPCNT__)
    f |= CPU_POPCNT;
#endif
#if defined(__AVX__)
    f |= CPU_AVX;
#endif
#if defined(__AVX2__)
    f |= CPU_AVX2;
#endif
#if defined(__BMI__)
    f |= CPU_BMI;
#endif
#if defined(__BMI2__)
    f |= CPU_BMI2;
#endif
#if defined(__FMA__)
    f |= CPU_FMA;
#endif
#if defined(__LZCNT__)
    f |= CPU_LZCNT;
#endif
#if defined(__MOVBE__)
    f |= CPU_MOVBE;
#endif
#if defined(__F16C__)
    f |= CPU_F16C;
#endif
#if defined(__AVX512F__)
    f |= CPU_AVX512F;
#endif
#if defined(__AVX512BW__)
    f |= CPU_AVX512BW;
#endif
#if defined(__AVX512DQ__)
    f |= CPU_AVX512DQ;
#endif
#if defined(__AVX512VL__)
    f |= CPU_AVX512VL;
#endif
#if defined(__AVX512CD__)
    f |= CPU_AVX512CD;
#endif
#if defined(__AVX512VNNI__)
    f |= CPU_AVX512VNNI;
#endif
#if defined(__SSE4A__)
    f |= CPU_SSE4A;
#endif
    return f;
}

}  // namespace

// The initialiser is a constant expression, so the value is in place before the priority 101
// constructor in cpu_check.cpp compares it with the CPU.
extern const std::uint32_t cpu_features_required = features_of_this_build();
// Initialises a char array, so the macro must expand to a quoted string literal.
extern const char cpu_target_name[] = VELTRANE_ARCH_NAME;
