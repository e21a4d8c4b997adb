// SPDX-License-Identifier: GPL-3.0-or-later
// The instruction set extensions a build may use, and what this build uses.
// Data only: the start-up check reads it before any code built for the
// target runs.
#pragma once

#include <cstdint>

enum cpu_feature : std::uint32_t {
    CPU_SSE3 = 1u << 0,
    CPU_SSSE3 = 1u << 1,
    CPU_SSE41 = 1u << 2,
    CPU_SSE42 = 1u << 3,
    CPU_POPCNT = 1u << 4,
    CPU_AVX = 1u << 5,
    CPU_AVX2 = 1u << 6,
    CPU_BMI = 1u << 7,
    CPU_BMI2 = 1u << 8,
    CPU_FMA = 1u << 9,
    CPU_LZCNT = 1u << 10,
    CPU_MOVBE = 1u << 11,
    CPU_F16C = 1u << 12,
    CPU_AVX512F = 1u << 13,
    CPU_AVX512BW = 1u << 14,
    CPU_AVX512DQ = 1u << 15,
    CPU_AVX512VL = 1u << 16,
    CPU_AVX512CD = 1u << 17,
    CPU_AVX512VNNI = 1u << 18,
    CPU_SSE4A = 1u << 19,
};

// The extensions the compiler was allowed to use for this build, and the
// VELTRANE_ARCH it was built with ("native", "x86-64-v3", ...).
extern const std::uint32_t cpu_features_required;
extern const char cpu_target_name[];
