// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up CPU check. This file is compiled for plain x86-64 whatever the
// build's target, and its constructor runs before the other static
// initialisers and main, so a binary built for a newer CPU ends with one clear
// line and status 1 instead of an illegal instruction.
#include "front/cpu_check.h"

#include <cstdio>
#include <cstdlib>

#include "front/cpu_features.h"

namespace {

struct FeatureName {
    std::uint32_t bit;
    const char* name;
};

constexpr FeatureName NAMES[] = {
    {CPU_SSE3, "sse3"},
    {CPU_SSSE3, "ssse3"},
    {CPU_SSE41, "sse4.1"},
    {CPU_SSE42, "sse4.2"},
    {CPU_POPCNT, "popcnt"},
    {CPU_AVX, "avx"},
    {CPU_AVX2, "avx2"},
    {CPU_BMI, "bmi"},
    {CPU_BMI2, "bmi2"},
    {CPU_FMA, "fma"},
    {CPU_LZCNT, "lzcnt"},
    {CPU_MOVBE, "movbe"},
    {CPU_F16C, "f16c"},
    {CPU_AVX512F, "avx512f"},
    {CPU_AVX512BW, "avx512bw"},
    {CPU_AVX512DQ, "avx512dq"},
    {CPU_AVX512VL, "avx512vl"},
    {CPU_AVX512CD, "avx512cd"},
    {CPU_AVX512VNNI, "avx512vnni"},
    {CPU_SSE4A, "sse4a"},
};

constexpr std::uint32_t LEVEL_V2 = CPU_SSE3 | CPU_SSSE3 | CPU_SSE41 | CPU_SSE42 | CPU_POPCNT;
constexpr std::uint32_t LEVEL_V3 =
    LEVEL_V2 | CPU_AVX | CPU_AVX2 | CPU_BMI | CPU_BMI2 | CPU_FMA | CPU_LZCNT | CPU_MOVBE | CPU_F16C;

#if defined(__x86_64__)

struct Registers {
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
};

Registers cpuid(std::uint32_t leaf, std::uint32_t subleaf = 0) {
    Registers r;
    __asm__("cpuid" : "=a"(r.a), "=b"(r.b), "=c"(r.c), "=d"(r.d) : "a"(leaf), "c"(subleaf));
    return r;
}

// The register states the system saves on a task switch (only readable when
// it says so through OSXSAVE).
std::uint64_t saved_states() {
    std::uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

constexpr bool bit(std::uint32_t word, int n) { return (word >> n) & 1; }

#endif

}  // namespace

#if defined(__x86_64__)

std::uint32_t cpu_features_present() {
    const std::uint32_t top = cpuid(0).a;
    const std::uint32_t top_extended = cpuid(0x80000000u).a;
    const Registers one = top >= 1 ? cpuid(1) : Registers{};
    const Registers seven = top >= 7 ? cpuid(7, 0) : Registers{};
    const Registers extended = top_extended >= 0x80000001u ? cpuid(0x80000001u) : Registers{};
    const std::uint64_t states = bit(one.c, 27) ? saved_states() : 0;
    const bool avx_states = (states & 0x6) == 0x6;       // SSE and AVX registers
    const bool avx512_states = (states & 0xE6) == 0xE6;  // and the mask and upper ZMM registers

    std::uint32_t f = 0;
    auto add = [&f](bool present, std::uint32_t feature) {
        if (present) f |= feature;
    };
    add(bit(one.c, 0), CPU_SSE3);
    add(bit(one.c, 9), CPU_SSSE3);
    add(bit(one.c, 19), CPU_SSE41);
    add(bit(one.c, 20), CPU_SSE42);
    add(bit(one.c, 22), CPU_MOVBE);
    add(bit(one.c, 23), CPU_POPCNT);
    add(bit(one.c, 28) && avx_states, CPU_AVX);
    add(bit(one.c, 12) && avx_states, CPU_FMA);
    add(bit(one.c, 29) && avx_states, CPU_F16C);
    add(bit(seven.b, 3), CPU_BMI);
    add(bit(seven.b, 5) && avx_states, CPU_AVX2);
    add(bit(seven.b, 8), CPU_BMI2);
    add(bit(seven.b, 16) && avx512_states, CPU_AVX512F);
    add(bit(seven.b, 17) && avx512_states, CPU_AVX512DQ);
    add(bit(seven.b, 28) && avx512_states, CPU_AVX512CD);
    add(bit(seven.b, 30) && avx512_states, CPU_AVX512BW);
    add(bit(seven.b, 31) && avx512_states, CPU_AVX512VL);
    add(bit(seven.c, 11) && avx512_states, CPU_AVX512VNNI);
    add(bit(extended.c, 5), CPU_LZCNT);
    add(bit(extended.c, 6), CPU_SSE4A);
    return f;
}

#else

// Other processors: the compiler's own target checks are all there is.
std::uint32_t cpu_features_present() { return cpu_features_required; }

#endif

const char* cpu_best_level(std::uint32_t present) {
    if ((present & LEVEL_V3) == LEVEL_V3) return "x86-64-v3";
    if ((present & LEVEL_V2) == LEVEL_V2) return "x86-64-v2";
    return "x86-64";
}

bool cpu_describe_missing(std::uint32_t required, std::uint32_t present, const char* target, const char* best_level, char* line,
                          std::size_t size) {
    const std::uint32_t missing = required & ~present;
    if (missing == 0) return false;
    std::size_t used = static_cast<std::size_t>(std::snprintf(line, size, "this CPU lacks"));
    for (const FeatureName& feature : NAMES) {
        if ((missing & feature.bit) && used < size)
            used += static_cast<std::size_t>(std::snprintf(line + used, size - used, " %s", feature.name));
    }
    if (used < size)
        std::snprintf(line + used, size - used, ", which this build of Veltrane (VELTRANE_ARCH=%s) needs: use a build for %s\n",
                      target, best_level);
    return true;
}

void cpu_refuse_unless_supported(std::uint32_t required, std::uint32_t present, const char* target, const char* best_level) {
    char line[512];
    if (!cpu_describe_missing(required, present, target, best_level, line, sizeof line)) return;
    std::fputs(line, stdout);
    std::fflush(stdout);
    std::exit(1);
}

namespace {

// Priority 101 is the first one open to programs: it runs before every
// ordinary static initialiser.
__attribute__((constructor(101))) void refuse_a_cpu_that_lacks_what_the_build_needs() {
    const std::uint32_t present = cpu_features_present();
    cpu_refuse_unless_supported(cpu_features_required, present, cpu_target_name, cpu_best_level(present));
}

}  // namespace
